#include "ui/widgets/flag.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <optional>

#include "support/files.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

QPixmap neutral_flag() {
    const QString key = QStringLiteral("zephyn_neutral_flag");
    QPixmap result;
    if (QPixmapCache::find(key, &result)) return result;
    result = QPixmap{WIDTH, HEIGHT};
    result.fill(colour::border);
    QPainter painter{&result};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen{colour::muted, 3.0});
    painter.drawLine(QPointF{WIDTH * 0.3, HEIGHT * 0.2}, QPointF{WIDTH * 0.3, HEIGHT * 0.85});
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::soft_text);
    painter.drawRect(QRectF{WIDTH * 0.3, HEIGHT * 0.2, WIDTH * 0.4, HEIGHT * 0.35});
    painter.end();
    QPixmapCache::insert(key, result);
    return result;
}

// The flag of a plain two-letter code from `folder`, read once; nothing for another code or a missing file.
std::optional<QPixmap> cached_flag(const std::filesystem::path& folder, const QString& code) {
    const QString lower = code.trimmed().toLower();
    const bool plain_code = lower.size() == 2 && lower[0].isLetter() && lower[1].isLetter() &&
                            lower[0].unicode() < 0x80 && lower[1].unicode() < 0x80;
    if (!plain_code) return std::nullopt;
    const QString file = kit::qt(path_text(folder)) + '/' + lower + ".png";
    static QSet<QString> missing;  // asked again at every rebuild of a list, so not looked for on disk again
    if (missing.contains(file)) return std::nullopt;
    QPixmap result;
    if (QPixmapCache::find(file, &result)) return result;
    if (!result.load(file)) {
        missing.insert(file);
        return std::nullopt;
    }
    QPixmapCache::insert(file, result);
    return result;
}

}  // namespace

QPixmap flag_image(const std::filesystem::path& assets_dir, const QString& code) {
    if (auto flag = cached_flag(assets_dir / "flags", code)) return *flag;
    return neutral_flag();
}

QPixmap round_flag_image(const std::filesystem::path& assets_dir, const QString& code) {
    if (auto square = cached_flag(assets_dir / "flags" / "round", code)) return *square;
    return flag_image(assets_dir, code);
}

}  // namespace zephyn::kit
