// Thin antialiased rings drawn straight into an image, for what pulses on every frame.
// QPainter draws a thin ring at a cost out of all proportion to its pixels: its raster engine hands each batch of
// antialiased spans to Qt's thread pool and waits for the answer, some forty times for a ring round the connect
// button. Here each pixel near the ring is covered by how near it lies to the ring's middle line.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

namespace zephyn::kit {

/// Adds a ring of `width` round `centre`, all in the image's device pixels, over what the image holds. The image is
/// premultiplied ARGB32; what lies outside it is left out.
void add_ring(QImage& image, QPointF centre, double radius, double width, const QColor& colour);

}  // namespace zephyn::kit
