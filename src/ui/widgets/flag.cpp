#include "ui/widgets/flag.h"

#include <QPainter>
#include <QPixmapCache>

#include "support/files.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

QPixmap neutral_flag() {
    QPixmap result{WIDTH, HEIGHT};
    result.fill(colour::border);
    QPainter painter{&result};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen{colour::muted, 3.0});
    painter.drawLine(QPointF{WIDTH * 0.3, HEIGHT * 0.2}, QPointF{WIDTH * 0.3, HEIGHT * 0.85});
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::soft_text);
    painter.drawRect(QRectF{WIDTH * 0.3, HEIGHT * 0.2, WIDTH * 0.4, HEIGHT * 0.35});
    return result;
}

}  // namespace

QPixmap flag_image(const std::filesystem::path& assets_dir, const QString& code) {
    const QString lower = code.trimmed().toLower();
    const QString file = QString::fromStdString(path_text(assets_dir / "flags")) + '/' + lower + ".png";
    QPixmap result;
    if (QPixmapCache::find(file, &result)) return result;
    const bool plain_code = lower.size() == 2 && lower[0].isLetter() && lower[1].isLetter();
    if (!plain_code || !result.load(file)) result = neutral_flag();
    QPixmapCache::insert(file, result);
    return result;
}

}  // namespace zephyn::kit
