#include "ui/widgets/map_background.h"

#include <QBrush>
#include <QGradient>
#include <QPainter>
#include <QPen>

#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

constexpr double GRID_STEP = 30;  // degrees between the lines of the grid
constexpr double DOT_STEP = 5;    // pixels between the dots that texture the land

// One dot of the land's texture in a tile that repeats, drawn at the pixel ratio so that it stays sharp.
QImage dot_tile(qreal ratio) {
    QImage tile{(QSizeF{DOT_STEP, DOT_STEP} * ratio).toSize(), QImage::Format_ARGB32_Premultiplied};
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter painter{&tile};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(colour::accent, 0.16));
    painter.drawEllipse(QPointF{DOT_STEP / 2, DOT_STEP / 2}, 0.8, 0.8);
    return tile;
}

}  // namespace

QTransform map_projection(QSize size) {
    return QTransform{size.width() / 360.0, 0, 0, -size.height() / 180.0, size.width() / 2.0, size.height() / 2.0};
}

QImage draw_map_background(QSize size, qreal ratio, const QPainterPath& land) {
    // Opaque, as the screen's own pictures are: what the map keeps is the picture itself, with no conversion.
    QImage background{(QSizeF{size} * ratio).toSize(), QImage::Format_RGB32};
    background.setDevicePixelRatio(ratio);
    background.fill(colour::background);
    QPainter painter{&background};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area{QPointF{0, 0}, QSizeF{size}};

    // The sea: a faint light from the upper middle, as if the map were lit from above.
    QRadialGradient sea{QPointF{area.center().x(), area.height() * 0.3}, area.width() * 0.65};
    sea.setColorAt(0.0, colour::surface.lighter(112));
    sea.setColorAt(1.0, colour::background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sea);
    painter.drawRect(area);

    // The grid of meridians and parallels.
    const QTransform degrees = map_projection(size);
    painter.setPen(QPen{faded(colour::border, 0.55), 1.0, Qt::DotLine});
    for (int line = 1; line * GRID_STEP < 360; ++line) {
        const double longitude = -180 + line * GRID_STEP;
        painter.drawLine(degrees.map(QPointF{longitude, 90}), degrees.map(QPointF{longitude, -90}));
    }
    for (int line = 1; line * GRID_STEP < 180; ++line) {
        const double latitude = -90 + line * GRID_STEP;
        painter.drawLine(degrees.map(QPointF{-180, latitude}), degrees.map(QPointF{180, latitude}));
    }

    // The land: a dark fill with a texture of fine dots, on a layer of its own so that the dots land only on it, and
    // a faint edge in the accent.
    {
        QImage layer{background.size(), QImage::Format_ARGB32_Premultiplied};
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter on_land{&layer};
        on_land.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill{0, 0, 0, area.height()};
        fill.setColorAt(0.0, colour::track);
        fill.setColorAt(1.0, colour::row);
        on_land.setPen(Qt::NoPen);
        on_land.setBrush(fill);
        on_land.drawPath(land);
        on_land.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        on_land.fillRect(area, QBrush{dot_tile(ratio)});
        on_land.end();
        painter.drawImage(QPointF{0, 0}, layer);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{faded(colour::accent, 0.28), 0.8});
    painter.drawPath(land);

    // The edges fade into the page, so that the map has no hard frame.
    QLinearGradient sides{0, 0, area.width(), 0};
    sides.setColorAt(0.0, colour::background);
    sides.setColorAt(0.06, faded(colour::background, 0.0));
    sides.setColorAt(0.94, faded(colour::background, 0.0));
    sides.setColorAt(1.0, colour::background);
    painter.fillRect(area, sides);
    QLinearGradient ends{0, 0, 0, area.height()};
    ends.setColorAt(0.0, colour::background);
    ends.setColorAt(0.1, faded(colour::background, 0.0));
    ends.setColorAt(0.88, faded(colour::background, 0.0));
    ends.setColorAt(1.0, colour::background);
    painter.fillRect(area, ends);
    return background;
}

QString drawn_ahead_file(qreal ratio) {
    return QStringLiteral("world@%1x.png").arg(ratio);
}

}  // namespace zephyn::kit
