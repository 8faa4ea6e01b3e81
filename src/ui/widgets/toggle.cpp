#include "ui/widgets/toggle.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/widgets/icon.h"

namespace zephyn::kit {
namespace {

constexpr int SWITCH_WIDTH = 44;
constexpr int SWITCH_HEIGHT = 24;
constexpr int KNOB_MS = 140;
constexpr int BOX = 18;
constexpr int SEGMENT_HEIGHT = 40;
constexpr int SEGMENT_PADDING = 18;

}  // namespace

Switch::Switch(const QString& accessible_name, QWidget* parent) : QAbstractButton{parent} {
    setCheckable(true);
    make_pressable(*this, accessible_name);
    setFixedSize(SWITCH_WIDTH + 8, SWITCH_HEIGHT + 8);
    _knob.setDuration(KNOB_MS);
    _knob.setEasingCurve(QEasingCurve::OutCubic);
    _knob.setStartValue(0.0);
    _knob.setEndValue(0.0);
    connect(&_knob, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize Switch::sizeHint() const {
    return {SWITCH_WIDTH + 8, SWITCH_HEIGHT + 8};
}

void Switch::checkStateSet() {
    // A change from the program jumps; the user's click slides (nextCheckState).
    _knob.stop();
    _knob.setStartValue(isChecked() ? 1.0 : 0.0);
    _knob.setEndValue(isChecked() ? 1.0 : 0.0);
    update();
}

void Switch::nextCheckState() {
    QAbstractButton::nextCheckState();
    _knob.stop();
    _knob.setStartValue(isChecked() ? 0.0 : 1.0);
    _knob.setEndValue(isChecked() ? 1.0 : 0.0);
    _knob.start();
}

void Switch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track{4, 4, SWITCH_WIDTH, SWITCH_HEIGHT};
    const double position =
        _knob.state() == QAbstractAnimation::Running ? _knob.currentValue().toDouble() : (isChecked() ? 1.0 : 0.0);
    const double radius = track.height() / 2;

    const QColor track_colour = isChecked() ? colour::accent : colour::track;
    const QColor knob_colour = isChecked() ? colour::on_accent : colour::muted;
    if (!isEnabled()) painter.setOpacity(0.38);
    painter.setPen(isChecked() ? QPen{Qt::NoPen} : QPen{colour::border, 1.0});
    painter.setBrush(track_colour);
    painter.drawRoundedRect(track, radius, radius);

    const double knob = isChecked() ? 18.0 : 14.0;
    const double travel = track.width() - track.height();
    const QPointF centre{track.left() + radius + position * travel, track.center().y()};
    if (isEnabled() && underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(isChecked() ? colour::accent : colour::text, 0.14));
        painter.drawEllipse(centre, radius + 2, radius + 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob_colour);
    painter.drawEllipse(centre, knob / 2, knob / 2);
    if (shows_focus_ring(*this)) draw_focus_ring(painter, track, radius);
}

void Switch::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Switch::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QAbstractButton::focusInEvent(event);
}

CheckBox::CheckBox(const QString& text, const QColor& fill, QWidget* parent) : QAbstractButton{parent}, _fill{fill} {
    setCheckable(true);
    setText(text);
    make_pressable(*this, text);
    setFont(kit::font(type::body));
}

QSize CheckBox::sizeHint() const {
    return {BOX + 10 + QFontMetrics{font()}.horizontalAdvance(text()) + 8, BOX + 14};
}

void CheckBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box{4, (height() - BOX) / 2.0, BOX, BOX};
    if (isEnabled() && underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(_fill, 0.16));
        painter.drawEllipse(box.center(), BOX * 0.95, BOX * 0.95);
    }
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? _fill : colour::disabled_fill);
        painter.drawRoundedRect(box, 4, 4);
        paint_glyph(painter, box, glyph::check, BOX - 2, isEnabled() ? colour::text : colour::disabled_text);
    } else {
        painter.setPen(QPen{isEnabled() ? colour::muted : colour::disabled_text, 2.0});
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    }
    if (shows_focus_ring(*this)) draw_focus_ring(painter, box, 4);
    painter.setPen(isEnabled() ? colour::soft_text : colour::disabled_text);
    painter.setFont(font());
    painter.drawText(QRectF{box.right() + 10, 0, width() - box.right() - 10, static_cast<double>(height())},
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

void CheckBox::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QAbstractButton::focusInEvent(event);
}

SegmentedButton::SegmentedButton(std::vector<Segment> segments, const QString& accessible_name, QWidget* parent)
    : QWidget{parent}, _segments{std::move(segments)}, _enabled(_segments.size(), true) {
    make_pressable(*this, accessible_name);
    setMouseTracking(true);
    setFont(kit::font(type::body, type::semi_bold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedButton::set_current(int index) {
    if (index < 0 || index >= static_cast<int>(_segments.size())) return;
    _current = index;
    setAccessibleDescription(_segments[index].text);
    update();
}

void SegmentedButton::set_segment_enabled(int index, bool enabled) {
    if (index < 0 || index >= static_cast<int>(_segments.size())) return;
    _enabled[index] = enabled;
    update();
}

QSize SegmentedButton::sizeHint() const {
    const QFontMetrics metrics{font()};
    int widest = 0;
    for (const Segment& segment : _segments) {
        widest = std::max(widest, metrics.horizontalAdvance(segment.text) + (segment.glyph != 0 ? 26 : 0));
    }
    return {static_cast<int>(_segments.size()) * (widest + 2 * SEGMENT_PADDING) + 8, SEGMENT_HEIGHT + 4};
}

QRectF SegmentedButton::segment_rect(int index) const {
    const QRectF inner = QRectF{rect()}.adjusted(6, 6, -6, -6);
    const double width = inner.width() / static_cast<double>(_segments.size());
    return {inner.left() + index * width, inner.top(), width, inner.height()};
}

int SegmentedButton::segment_at(QPoint point) const {
    for (int index = 0; index < static_cast<int>(_segments.size()); ++index) {
        if (segment_rect(index).contains(point)) return index;
    }
    return -1;
}

void SegmentedButton::choose(int index) {
    if (!isEnabled() || index < 0 || index >= static_cast<int>(_segments.size()) || !_enabled[index]) return;
    set_current(index);
    Q_EMIT picked(index);
}

void SegmentedButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF{rect()}.adjusted(2, 2, -2, -2);
    const double radius = outer.height() / 2;
    painter.setPen(QPen{colour::border, 1.0});
    painter.setBrush(colour::raised);
    painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    for (int index = 0; index < static_cast<int>(_segments.size()); ++index) {
        const QRectF box = segment_rect(index);
        const bool chosen = index == _current;
        const bool usable = isEnabled() && _enabled[index];
        const double inner_radius = box.height() / 2;
        if (chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(usable || isEnabled() ? colour::accent : colour::disabled_fill);
            painter.drawRoundedRect(box, inner_radius, inner_radius);
        } else if (usable && index == _hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour::hover);
            painter.drawRoundedRect(box, inner_radius, inner_radius);
        }
        QColor content = chosen ? colour::on_accent : colour::muted;
        if (!usable && !chosen) content = colour::disabled_text;
        if (!isEnabled()) content = colour::disabled_text;

        const Segment& segment = _segments[index];
        const QFontMetrics metrics{font()};
        const int text_width = metrics.horizontalAdvance(segment.text);
        const int total = text_width + (segment.glyph != 0 ? 24 : 0);
        double x = box.center().x() - total / 2.0;
        if (segment.glyph != 0) {
            paint_glyph(painter, QRectF{x, box.center().y() - 9, 18, 18}, segment.glyph, 18, content);
            x += 24;
        }
        painter.setPen(content);
        painter.setFont(font());
        painter.drawText(QRectF{x, box.top(), static_cast<double>(text_width) + 1, box.height()},
                         Qt::AlignVCenter | Qt::AlignLeft, segment.text);
        if (chosen && shows_focus_ring(*this)) draw_focus_ring(painter, box, inner_radius);
    }
}

void SegmentedButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) choose(segment_at(event->position().toPoint()));
}

void SegmentedButton::mouseMoveEvent(QMouseEvent* event) {
    const int hovered = segment_at(event->position().toPoint());
    if (hovered != _hovered) {
        _hovered = hovered;
        update();
    }
}

void SegmentedButton::leaveEvent(QEvent* /*event*/) {
    _hovered = -1;
    update();
}

void SegmentedButton::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(_segments.size());
    const auto step = [&](int direction) {
        for (int index = _current + direction; index >= 0 && index < count; index += direction) {
            if (_enabled[index]) {
                choose(index);
                return;
            }
        }
    };
    const auto next_round = [&] {
        for (int offset = 1; offset < count; ++offset) {
            const int index = (_current + offset) % count;
            if (_enabled[index]) {
                choose(index);
                return;
            }
        }
    };
    switch (event->key()) {
        case Qt::Key_Left: step(-1); break;
        case Qt::Key_Right: step(1); break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter: next_round(); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void SegmentedButton::focusInEvent(QFocusEvent* event) {
    note_focus_reason(*this, event->reason());
    QWidget::focusInEvent(event);
}

}  // namespace zephyn::kit
