#include "ui/widgets/indicator.h"

#include <QPainter>
#include <algorithm>

#include "ui/widgets/icon.h"

namespace zephyn::kit {

Chip::Chip(const QString& text, const ChipLook& look, char16_t glyph, QWidget* parent)
    : QWidget{parent}, _text{text}, _look{look}, _glyph{glyph} {
    setFont(kit::font(_look.pixels, _look.weight));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::set_text(const QString& text) {
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    const QFontMetrics metrics{font()};
    const int glyph = _glyph != 0 ? _look.pixels + 4 + 4 : 0;
    return {metrics.horizontalAdvance(_text) + glyph + _look.padding.left() + _look.padding.right() + 2,
            metrics.height() + _look.padding.top() + _look.padding.bottom() + 2};
}

void Chip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF{rect()}.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(_look.border.alpha() == 0 ? QPen{Qt::NoPen} : QPen{_look.border, 1.0});
    painter.setBrush(_look.fill);
    painter.drawRoundedRect(box, _look.radius, _look.radius);
    const QColor content = isEnabled() ? _look.content : colour::disabled_text;
    QRectF inner = QRectF{rect()}.marginsRemoved(_look.padding.toMarginsF());
    if (_glyph != 0) {
        const int side = _look.pixels + 4;
        const QColor glyph = !isEnabled() || !_look.glyph.isValid() ? content : _look.glyph;
        paint_glyph(painter, QRectF{inner.left(), inner.center().y() - side / 2.0, 1.0 * side, 1.0 * side}, _glyph,
                    side, glyph);
        inner.setLeft(inner.left() + side + 4);
    }
    painter.setPen(content);
    painter.setFont(font());
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, _text);
}

ProgressBar::ProgressBar(int height, QWidget* parent) : QWidget{parent}, _height{height} {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::set_value(double share) {
    _value = std::clamp(share, 0.0, 1.0);
    update();
}

void ProgressBar::set_colours(const QColor& bar, const QColor& track) {
    _bar = bar;
    _track = track;
    update();
}

QSize ProgressBar::sizeHint() const {
    return {120, _height};
}

void ProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box{rect()};
    const double radius = box.height() / 2;
    painter.setBrush(_track);
    painter.drawRoundedRect(box, radius, radius);
    if (_value <= 0.0) return;
    // A sliver narrower than its own height would draw as a squashed dot; it starts as a full round end.
    const double width = std::max(box.height(), box.width() * _value);
    painter.setBrush(isEnabled() ? _bar : colour::disabled_text);
    painter.drawRoundedRect(QRectF{box.left(), box.top(), width, box.height()}, radius, radius);
}

}  // namespace zephyn::kit
