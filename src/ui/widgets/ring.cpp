#include "ui/widgets/ring.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace zephyn::kit {
namespace {

// `source` over `below`, both premultiplied.
QRgb over(QRgb source, QRgb below) {
    const int keep = 255 - qAlpha(source);
    const auto mix = [keep](int top, int bottom) { return top + (bottom * keep + 127) / 255; };
    return qRgba(mix(qRed(source), qRed(below)), mix(qGreen(source), qGreen(below)), mix(qBlue(source), qBlue(below)),
                 mix(qAlpha(source), qAlpha(below)));
}

// A premultiplied colour at `share` (0 to 1) of its strength.
QRgb weakened(QRgb colour, double share) {
    const auto part = [share](int channel) { return qRound(channel * share); };
    return qRgba(part(qRed(colour)), part(qGreen(colour)), part(qBlue(colour)), part(qAlpha(colour)));
}

}  // namespace

void add_ring(QImage& image, QPointF centre, double radius, double width, const QColor& colour) {
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    const double reach = width / 2 + 1;  // beyond it, no pixel is touched
    const double outer = radius + reach;
    const double inner = std::max(0.0, radius - reach);
    const QRgb ink = qPremultiply(colour.rgba());
    const int last = image.width() - 1;
    const int top = std::max(0, qFloor(centre.y() - outer));
    const int bottom = std::min(image.height() - 1, qCeil(centre.y() + outer));
    for (int y = top; y <= bottom; ++y) {
        const double dy = y + 0.5 - centre.y();
        if (std::abs(dy) >= outer) continue;
        const double far = std::sqrt(outer * outer - dy * dy);
        const double near = std::abs(dy) < inner ? std::sqrt(inner * inner - dy * dy) : 0.0;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto cover = [&](int from, int to) {
            for (int x = from; x <= to; ++x) {
                const double distance = std::hypot(x + 0.5 - centre.x(), dy);
                const double share = std::clamp(width / 2 + 0.5 - std::abs(distance - radius), 0.0, 1.0);
                if (share > 0) line[x] = over(weakened(ink, share), line[x]);
            }
        };
        // The left arc and the right one, which meet near the top and the bottom.
        const int left_end = std::min(last, qCeil(centre.x() - near));
        cover(std::max(0, qFloor(centre.x() - far)), left_end);
        cover(std::max(left_end + 1, qFloor(centre.x() + near)), std::min(last, qCeil(centre.x() + far)));
    }
}

}  // namespace zephyn::kit
