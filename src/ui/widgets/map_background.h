// The world map's still background: the sea, the grid of meridians and parallels, the land with its texture of dots and
// its edge, and the fade of the borders into the page. The build draws it ahead for the usual pixel ratios
// (assets/source/make_map.cpp) with the same code that draws it at the start for any other, so that both are the
// same picture. Qt's painting on images only, without a display: any thread, and the build machine's tool too.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QSize>
#include <QString>
#include <QTransform>
#include <array>

namespace zephyn::kit {

/// The size of the map in logical pixels.
inline constexpr QSize MAP_SIZE{680, 340};

/// Degrees to the pixels of a map of `size`: longitude -180..180 onto x = 0..width, latitude 90..-90 onto
/// y = 0..height.
QTransform map_projection(QSize size);

/// The background of a map of `size` logical pixels at `ratio` device pixels to one, with `land` already projected by
/// map_projection(size); an empty land leaves the sea and its grid.
QImage draw_map_background(QSize size, qreal ratio, const QPainterPath& land);

/// The pixel ratios whose background the build draws ahead: Windows' display scales from 100 to 200 %.
inline constexpr std::array<qreal, 5> DRAWN_AHEAD_RATIOS{1.0, 1.25, 1.5, 1.75, 2.0};

/// The file name in assets/map of the background of a map of MAP_SIZE drawn ahead at `ratio`, as "world@1.25x.png".
QString drawn_ahead_file(qreal ratio);

}  // namespace zephyn::kit
