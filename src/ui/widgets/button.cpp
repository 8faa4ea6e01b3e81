#include "ui/widgets/button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolTip>

#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"

namespace zephyn::kit {
namespace {

constexpr int SPINNER_STEP_MS = 16;
constexpr int ICON_GAP = 8;

bool is_activation(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

QColor variant_fill(Variant variant) {
    switch (variant) {
        case Variant::filled: return colour::accent;
        case Variant::tonal: return colour::border;
        case Variant::outlined:
        case Variant::text: return Qt::transparent;
    }
    return Qt::transparent;
}

QColor variant_content(Variant variant) {
    switch (variant) {
        case Variant::filled: return colour::on_accent;
        case Variant::tonal: return colour::text;
        case Variant::outlined:
        case Variant::text: return colour::accent;
    }
    return colour::text;
}

// The wash that hover and press lay over a surface: dark over the bright accent, light over the dark ones.
QColor state_wash(const QColor& fill, bool pressed) {
    const bool bright = fill.alpha() > 0 && fill.lightnessF() > 0.5;
    if (bright) return QColor{0, 0, 0, pressed ? 0x38 : 0x1C};
    return pressed ? colour::pressed : colour::hover;
}

}  // namespace

Pressable::Pressable(const QString& accessible_name, QWidget* parent) : QAbstractButton{parent} {
    make_pressable(*this, accessible_name);
}

void Pressable::keyPressEvent(QKeyEvent* event) {
    if (is_activation(*event) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Pressable::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QAbstractButton::focusInEvent(event);
}

Button::Button(const QString& text, Variant variant, QWidget* parent)
    : Pressable{text, parent}, _variant{variant}, _fill{variant_fill(variant)}, _content{variant_content(variant)} {
    setText(text);
    setFont(kit::font(type::input, type::semi_bold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _spinner.setInterval(SPINNER_STEP_MS);
    connect(&_spinner, &QTimer::timeout, this, [this] {
        _spin = (_spin + 6) % 360;
        update();
    });
}

void Button::set_busy(bool busy) {
    _busy = busy;
    if (busy) {
        _spinner.start();
    } else {
        _spinner.stop();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    updateGeometry();
    update();
}

void Button::set_icon_glyph(char16_t code) {
    _glyph = code;
    updateGeometry();
    update();
}

void Button::set_colours(const QColor& fill, const QColor& content) {
    _fill = fill;
    _content = content;
    update();
}

void Button::set_radius(int radius) {
    _radius = radius;
    update();
}

void Button::set_default(bool is_default) {
    _default = is_default;
    update();
}

QSize Button::sizeHint() const {
    const QFontMetrics metrics{font()};
    int width = metrics.horizontalAdvance(text()) + 2 * metric::button_padding;
    if (_glyph != 0) width += font().pixelSize() + 4 + ICON_GAP;
    if (_busy) width += font().pixelSize() + ICON_GAP;
    return {width, metric::button_height};
}

QSize Button::minimumSizeHint() const {
    return {metric::button_height, metric::button_height};
}

void Button::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF{rect()}.adjusted(2, 2, -2, -2);
    const double radius = _radius >= 0 ? _radius : box.height() / 2;
    const bool enabled = isEnabled() && !_busy;

    QColor fill = _fill;
    QColor content = _content;
    if (!isEnabled()) {
        fill = fill.alpha() > 0 ? colour::disabled_fill : fill;
        content = colour::disabled_text;
    } else if (_busy && fill.alpha() > 0) {
        fill = faded(fill, 0.7);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (_variant == Variant::outlined) {
        painter.setPen(QPen{isEnabled() ? faded(content, 0.8) : colour::border, 1.0});
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (enabled && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state_wash(fill, isDown()));
        painter.drawRoundedRect(box, radius, radius);
    }

    // Icon or spinner, then the text, centred together.
    const QFontMetrics metrics{font()};
    const int mark = font().pixelSize() + 4;
    const bool has_mark = _busy || _glyph != 0;
    const int text_width = metrics.horizontalAdvance(text());
    const int total = text_width + (has_mark ? mark + ICON_GAP : 0);
    double x = box.center().x() - total / 2.0;
    if (has_mark) {
        const QRectF mark_box{x, box.center().y() - mark / 2.0, static_cast<double>(mark), static_cast<double>(mark)};
        if (_busy) {
            painter.setPen(QPen{content, 2.0, Qt::SolidLine, Qt::RoundCap});
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(mark_box.adjusted(3, 3, -3, -3), -_spin * 16, 270 * 16);
        } else {
            paint_glyph(painter, mark_box, _glyph, mark, content);
        }
        x += mark + ICON_GAP;
    }
    painter.setPen(content);
    painter.setFont(font());
    painter.drawText(QRectF{x, box.top(), static_cast<double>(text_width) + 1, box.height()},
                     Qt::AlignVCenter | Qt::AlignLeft, text());

    if (shows_focus_ring(*this)) {
        draw_focus_ring(painter, box, radius);
    } else if (_default && isEnabled() && _variant != Variant::filled) {
        painter.setPen(QPen{colour::accent, 1.0});
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (_busy && (is_activation(*event) || event->key() == Qt::Key_Space)) {
        event->accept();
        return;
    }
    Pressable::keyPressEvent(event);
}

LinkButton::LinkButton(const QString& text, int pixels, QWidget* parent) : Pressable{text, parent}, _pixels{pixels} {
    setText(text);
    setFont(kit::font(pixels, type::medium));
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics metrics{font()};
    return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 10};
}

void LinkButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    QFont shown = font();
    const bool lit = isEnabled() && (underMouse() || hasFocus());
    shown.setUnderline(lit);
    painter.setFont(shown);
    QColor content = isEnabled() ? colour::accent : colour::disabled_text;
    if (isDown()) content = content.lighter(125);
    painter.setPen(content);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (shows_focus_ring(*this)) draw_focus_ring(painter, QRectF{rect()}.adjusted(2, 2, -2, -2), 6);
}

IconButton::IconButton(char16_t code, const QString& tooltip, const QColor& colour, int pixels, QWidget* parent)
    : Pressable{tooltip, parent}, _code{code}, _colour{colour}, _pixels{pixels} {
    setToolTip(Qt::convertFromPlainText(tooltip, Qt::WhiteSpaceNormal));
    setFixedSize(pixels + 16, pixels + 16);
}

void IconButton::set_glyph(char16_t code) {
    _code = code;
    update();
}

// The size it was fixed at, by default its glyph with a margin, asks for no more room.
QSize IconButton::sizeHint() const {
    return minimumSize() == maximumSize() ? minimumSize() : QSize{_pixels + 16, _pixels + 16};
}

void IconButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF{rect()}.adjusted(2, 2, -2, -2);
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(_colour, isDown() ? 0.28 : 0.16));
        painter.drawEllipse(box);
    }
    paint_glyph(painter, box, _code, _pixels, isEnabled() ? _colour : colour::disabled_text);
    if (shows_focus_ring(*this)) draw_focus_ring(painter, box, box.height() / 2);
}

IconButton* help_button(const QString& topic, const QString& help, int pixels, const QColor& colour) {
    auto* button =
        new IconButton{glyph::help_outline, tr_text("HELP_ON", {{"topic", topic.toStdString()}}), colour, pixels};
    // Little bigger than its glyph, so that it sits in a line of text as the plain icon did, with room for the ring.
    button->setFixedSize(pixels + 6, pixels + 6);
    set_tooltip(*button, help);
    button->setAccessibleDescription(help);
    QObject::connect(button, &QAbstractButton::clicked, button, [button, help] {
        QToolTip::showText(button->mapToGlobal(QPoint{0, button->height()}),
                           Qt::convertFromPlainText(help, Qt::WhiteSpaceNormal), button);
    });
    return button;
}

}  // namespace zephyn::kit
