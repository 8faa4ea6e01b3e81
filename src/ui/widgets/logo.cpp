#include "ui/widgets/logo.h"

#include <QPainter>
#include <algorithm>

#include "config/settings.h"
#include "support/files.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

Logo::Logo(const std::filesystem::path& assets_dir, QSize box, QWidget* parent) : QWidget{parent} {
    _emblem.load(QString::fromStdString(path_text(assets_dir / "icons" / "zephyn.png")));
    setFixedSize(box);
    setAccessibleName(qtext(APP_NAME));
}

void Logo::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QString name = qtext(APP_NAME);
    const QString tagline = QStringLiteral("VPN");
    QFont name_font = kit::font(40, type::bold);
    name_font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    QFont tag_font = kit::font(13, type::semi_bold);
    tag_font.setLetterSpacing(QFont::AbsoluteSpacing, 7);
    const int emblem = _emblem.isNull() ? 0 : 84;
    const int gap = _emblem.isNull() ? 0 : 16;
    const int text_width =
        std::max(QFontMetrics{name_font}.horizontalAdvance(name), QFontMetrics{tag_font}.horizontalAdvance(tagline));
    const int left = (width() - emblem - gap - text_width) / 2;
    if (!_emblem.isNull()) {
        painter.drawPixmap(QRect{left, (height() - emblem) / 2, emblem, emblem}, _emblem);
    }
    const int text_left = left + emblem + gap;
    const QFontMetrics name_metrics{name_font};
    const int name_top = height() / 2 - name_metrics.height() + 8;
    painter.setFont(name_font);
    painter.setPen(colour::text);
    painter.drawText(QPoint{text_left, name_top + name_metrics.ascent()}, name);
    painter.setFont(tag_font);
    painter.setPen(colour::accent);
    painter.drawText(QPoint{text_left + 2, name_top + name_metrics.height() + QFontMetrics{tag_font}.ascent()},
                     tagline);
}

}  // namespace zephyn::kit
