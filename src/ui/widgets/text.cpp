#include "ui/widgets/text.h"

#include <QPainter>
#include <QTextDocument>

namespace zephyn::kit {

Label::Label(const QString& text, const TextStyle& style, QWidget* parent) : QLabel{parent} {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(kit::font(style.pixels, style.weight));
    set_colour(style.colour);
    setAccessibleName(text);
}

void Label::set_colour(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void Label::set_elided(bool elided) {
    _elided = elided;
    setSizePolicy(elided ? QSizePolicy::Ignored : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

QSize Label::minimumSizeHint() const {
    if (!_elided) return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void Label::paintEvent(QPaintEvent* event) {
    if (!_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter{this};
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}

Label* label(const QString& text, const TextStyle& style, bool wrap) {
    auto* result = new Label{text, style};
    result->setWordWrap(wrap);
    return result;
}

Label* section_title(const QString& text) {
    auto* result = new Label{text.toUpper(), {type::small, type::bold, colour::muted}};
    result->setContentsMargins(2, 0, 0, 6);
    QFont spaced = result->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    result->setFont(spaced);
    result->setAccessibleName(text);
    return result;
}

void set_tooltip(QWidget& widget, const QString& text) {
    widget.setToolTip(text.isEmpty() ? QString{} : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

}  // namespace zephyn::kit
