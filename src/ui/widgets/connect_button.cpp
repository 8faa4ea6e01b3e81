#include "ui/widgets/connect_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "i18n/i18n.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/ring.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

using Look = ConnectButton::Look;

constexpr double CENTRE = ConnectButton::SIDE / 2.0;
constexpr double DISC = 82;    // radius of the face
constexpr double RING = 96;    // radius of the ring that carries the arc
constexpr double REACH = 118;  // how far the glow and the pulse reach
constexpr double FLAG = 27;    // radius of the round flag
constexpr double SPIN_MS = 1100;
constexpr double PULSE_MS = 2400;
constexpr double BREATHE_MS = 3600;

// What varies between the looks; the drawing is written once over it.
struct Style {
    QColor colour;
    enum class Motion { still, breathe, pulse, spin, reverse_spin, double_spin } motion;
    bool full_ring;    // the ring drawn whole rather than as a moving arc
    bool broken_ring;  // drawn in dashes, so that a weakened tunnel does not rely on its colour alone
    bool shows_flag;
};

Style style_of(Look look) {
    using Motion = Style::Motion;
    switch (look) {
        case Look::idle: return {colour::accent, Motion::breathe, false, false, false};
        case Look::opening: return {colour::accent, Motion::spin, false, false, false};
        case Look::connected: return {colour::success, Motion::pulse, true, false, true};
        case Look::degraded: return {colour::warning, Motion::breathe, true, true, true};
        case Look::closing: return {colour::muted, Motion::reverse_spin, false, false, false};
        case Look::switching: return {colour::violet, Motion::double_spin, false, false, true};
        case Look::reconnecting: return {colour::amber, Motion::spin, false, false, true};
    }
    return {colour::accent, Motion::still, false, false, false};
}

bool spins(Style::Motion motion) {
    return motion == Style::Motion::spin || motion == Style::Motion::reverse_spin ||
           motion == Style::Motion::double_spin;
}

// The share of a cycle of `period` ms at `elapsed` ms, 0 to 1.
double cycle(qint64 elapsed, double period) {
    return std::fmod(static_cast<double>(elapsed), period) / period;
}

void draw_glow(QPainter& painter, const QColor& colour, double strength) {
    QRadialGradient glow{QPointF{CENTRE, CENTRE}, REACH};
    glow.setColorAt(DISC / REACH * 0.9, faded(colour, 0.42 * strength));
    glow.setColorAt(RING / REACH, faded(colour, 0.16 * strength));
    glow.setColorAt(1.0, faded(colour, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF{CENTRE, CENTRE}, REACH, REACH);
}

// Two rings that leave the face and fade as they reach the edge, half a cycle apart.
void add_pulse(QImage& image, const QColor& colour, double phase) {
    const double ratio = image.devicePixelRatio();
    for (const double offset : {0.0, 0.5}) {
        const double share = std::fmod(phase + offset, 1.0);
        const double radius = DISC + (REACH - DISC) * share;
        add_ring(image, QPointF{CENTRE, CENTRE} * ratio, radius * ratio, (2.0 - share) * ratio,
                 faded(colour, 0.55 * (1.0 - share) * (1.0 - share)));
    }
}

// An arc whose tail fades, its head at `angle` degrees (counter-clockwise from three o'clock, as Qt counts), turning
// clockwise or the other way. The fade is a conical gradient, which counts counter-clockwise too.
void draw_arc(QPainter& painter, const QColor& colour, double angle, double span, bool clockwise) {
    const QRectF box{CENTRE - RING, CENTRE - RING, 2 * RING, 2 * RING};
    const double tail = clockwise ? angle + span : angle - span;
    const double share = span / 360.0;
    QConicalGradient fade{QPointF{CENTRE, CENTRE}, clockwise ? angle : tail};
    if (clockwise) {
        fade.setColorAt(0.0, colour);
        fade.setColorAt(share, faded(colour, 0.0));
    } else {
        fade.setColorAt(0.0, faded(colour, 0.0));
        fade.setColorAt(share, colour);
        fade.setColorAt(std::min(1.0, share + 0.001), faded(colour, 0.0));
    }
    fade.setColorAt(1.0, faded(colour, 0.0));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{QBrush{fade}, 4.0, Qt::SolidLine, Qt::FlatCap});
    painter.drawArc(box, qRound(std::min(angle, tail) * 16), qRound(span * 16));
    // The bright head, a dot that catches the eye.
    const double head = qDegreesToRadians(angle);
    const QPointF point{CENTRE + RING * std::cos(head), CENTRE - RING * std::sin(head)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(colour, 0.35));
    painter.drawEllipse(point, 6.0, 6.0);
    painter.setBrush(colour::text);
    painter.drawEllipse(point, 2.2, 2.2);
}

void draw_face(QPainter& painter, const QColor& colour, bool hovered, bool pressed) {
    const QPointF centre{CENTRE, CENTRE};
    const double radius = pressed ? DISC - 2 : DISC;
    QRadialGradient face{QPointF{CENTRE, CENTRE - DISC * 0.55}, DISC * 1.6};
    face.setColorAt(0.0, colour::row.lighter(hovered ? 135 : 118));
    face.setColorAt(0.55, colour::raised);
    face.setColorAt(1.0, colour::background);
    painter.setBrush(face);
    painter.setPen(QPen{faded(colour, hovered ? 0.75 : 0.45), 1.5});
    painter.drawEllipse(centre, radius, radius);
    // A thin inner ring gives the face depth.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{faded(colour::text, 0.06), 1.0});
    painter.drawEllipse(centre, radius - 8, radius - 8);
    if (pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour::pressed);
        painter.drawEllipse(centre, radius, radius);
    }
}

void draw_flag(QPainter& painter, const QPixmap& flag, const QPointF& centre, const QColor& colour) {
    // The middle square of the flag, cut round: a square image fills it whole, a 4:3 one loses its sides.
    const double side = std::min(flag.width(), flag.height());
    const QRectF source{(flag.width() - side) / 2, (flag.height() - side) / 2, side, side};
    QPainterPath circle;
    circle.addEllipse(centre, FLAG, FLAG);
    painter.save();
    painter.setClipPath(circle);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF{centre.x() - FLAG, centre.y() - FLAG, 2 * FLAG, 2 * FLAG}, flag, source);
    // A soft shine from the top, as on a glass badge.
    QLinearGradient shine{centre.x(), centre.y() - FLAG, centre.x(), centre.y() + FLAG};
    shine.setColorAt(0.0, QColor{255, 255, 255, 46});
    shine.setColorAt(0.5, QColor{255, 255, 255, 0});
    shine.setColorAt(1.0, QColor{0, 0, 0, 40});
    painter.fillPath(circle, shine);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{colour, 2.0});
    painter.drawEllipse(centre, FLAG + 1, FLAG + 1);
}

// The country's name fills the looks that name it; without one, its place and the separator before it go.
QString fill_country(const char* key, const QString& country) {
    if (!country.isEmpty()) return kit::tr_text(key, {{"country", country.toStdString()}});
    const QString marker = QStringLiteral("\x01");
    QString text = kit::tr_text(key, {{"country", marker.toStdString()}});
    text.replace(QStringLiteral(" · ") + marker, QString{});
    text.remove(marker);
    return text.trimmed();
}

}  // namespace

QString connect_look_text(Look look, const QString& country) {
    switch (look) {
        case Look::idle: return kit::tr_text("CONN_TAP_TO_OPEN");
        case Look::opening: return kit::tr_text("CONN_OPENING");
        case Look::connected: return fill_country("CONN_CONNECTED", country);
        case Look::degraded: return fill_country("CONN_DEGRADED", country);
        case Look::closing: return kit::tr_text("CONN_CLOSING");
        case Look::switching: return kit::tr_text("CONN_SWITCHING");
        case Look::reconnecting: return fill_country("CONN_RECONNECTING", country);
    }
    return {};
}

ConnectButton::ConnectButton(QWidget* parent) : Pressable{connect_look_text(Look::idle, {}), parent} {
    setFixedSize(SIDE, SIDE);
    setMouseTracking(true);
    setFont(kit::font(type::body_small, type::semi_bold));
    _since.start();
    update_accessible_texts();
}

void ConnectButton::set_look(Look look) {
    if (look != _look) _since.restart();
    _look = look;
    update_accessible_texts();
    update_animation();
    update();
}

void ConnectButton::set_flag(QPixmap flag) {
    _flag = std::move(flag);
    update();
}

void ConnectButton::set_center_text(QString text) {
    _center_text = std::move(text);
    update_accessible_texts();
    update();
}

QSize ConnectButton::sizeHint() const {
    return {SIDE, SIDE};
}

bool ConnectButton::hitButton(const QPoint& position) const {
    const QPointF offset = QPointF{position} - QPointF{CENTRE, CENTRE};
    return std::hypot(offset.x(), offset.y()) <= RING + 4;
}

void ConnectButton::update_animation() {
    const Style::Motion motion = style_of(_look).motion;
    // A minimised window stays "visible"; its restore comes as a show event, which starts the timer again.
    const bool moves = motion != Style::Motion::still && isVisible() && !window()->isMinimized() && isEnabled();
    if (moves) {
        _beat.start();
    } else {
        _beat.stop();
    }
}

void ConnectButton::next_frame() {
    // The whole button: a clip to the ring round the face, which stands still, made each frame dearer, not cheaper.
    update();
}

void ConnectButton::update_accessible_texts() {
    const QString state = connect_look_text(_look, _center_text);
    setAccessibleName(state);
    setAccessibleDescription(_center_text.isEmpty() ? state : _center_text);
    setToolTip({});
}

void ConnectButton::showEvent(QShowEvent* event) {
    Pressable::showEvent(event);
    update_animation();
}

void ConnectButton::hideEvent(QHideEvent* event) {
    Pressable::hideEvent(event);
    _beat.stop();
}

void ConnectButton::enterEvent(QEnterEvent* event) {
    Pressable::enterEvent(event);
    update();
}

void ConnectButton::leaveEvent(QEvent* event) {
    Pressable::leaveEvent(event);
    _pointer_outside = false;
    update();
}

void ConnectButton::mouseMoveEvent(QMouseEvent* event) {
    Pressable::mouseMoveEvent(event);
    const bool outside = !hitButton(event->position().toPoint());
    if (outside == _pointer_outside) return;
    _pointer_outside = outside;
    setCursor(outside ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void ConnectButton::changeEvent(QEvent* event) {
    Pressable::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        update_animation();
        update();
    }
}

void ConnectButton::update_layers(const LayerKey& key) {
    if (_layers_for == key) return;
    _layers_for = key;
    const Style style = style_of(key.look);
    const QColor colour = key.enabled ? style.colour : colour::disabled_text;
    const auto layer = [&] {
        QPixmap pixmap{(QSizeF{SIDE, SIDE} * key.ratio).toSize()};
        pixmap.setDevicePixelRatio(key.ratio);
        pixmap.fill(Qt::transparent);
        return pixmap;
    };

    _glow = QImage{(QSizeF{SIDE, SIDE} * key.ratio).toSize(), QImage::Format_ARGB32_Premultiplied};
    _glow.setDevicePixelRatio(key.ratio);
    _glow.fill(Qt::transparent);
    if (key.enabled) {
        QPainter painter{&_glow};
        painter.setRenderHint(QPainter::Antialiasing);
        draw_glow(painter, colour, key.hovered ? 1.25 : 1.0);
    }

    _top = layer();
    QPainter painter{&_top};
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre{CENTRE, CENTRE};
    // The ring: a quiet track, whole in the looks that are settled; the arc of a transition turns over it.
    painter.setBrush(Qt::NoBrush);
    QPen ring{style.full_ring ? faded(colour, 0.9) : colour::border, style.full_ring ? 3.0 : 2.0};
    if (style.broken_ring) {
        ring.setCapStyle(Qt::RoundCap);
        ring.setDashPattern({5.0, 3.5});  // in pen widths: 24 dashes round the ring
    }
    painter.setPen(ring);
    painter.drawEllipse(centre, RING, RING);

    draw_face(painter, colour, key.hovered, key.pressed);

    // The centre: the country's flag once there is a tunnel to show, the power glyph otherwise.
    const bool has_text = !key.text.isEmpty();
    const QPointF mark{CENTRE, has_text ? CENTRE - 12 : CENTRE};
    if (style.shows_flag && !_flag.isNull()) {
        if (!key.enabled) painter.setOpacity(0.45);
        draw_flag(painter, _flag, mark, colour);
        painter.setOpacity(1.0);
    } else {
        const double side = 56;
        paint_glyph(painter, QRectF{mark.x() - side / 2, mark.y() - side / 2, side, side}, glyph::power,
                    static_cast<int>(side), key.enabled ? colour : colour::disabled_text);
    }
    if (has_text) {
        const QRectF line{CENTRE - DISC + 14, CENTRE + 24, 2 * (DISC - 14), 20};
        painter.setFont(font());
        painter.setPen(key.enabled ? colour::text : colour::disabled_text);
        const QString shown = painter.fontMetrics().elidedText(key.text, Qt::ElideRight, qFloor(line.width()));
        painter.drawText(line, Qt::AlignCenter, shown);
    }

    if (key.focus_ring) {
        const double radius = DISC + 6;
        draw_focus_ring(painter, QRectF{CENTRE - radius, CENTRE - radius, 2 * radius, 2 * radius}, radius);
    }
}

void ConnectButton::paintEvent(QPaintEvent* /*event*/) {
    const Style style = style_of(_look);
    const bool enabled = isEnabled();
    const bool hovered = enabled && underMouse() && !_pointer_outside;
    update_layers({_look, enabled, hovered, isDown(), shows_focus_ring(*this), _flag.isNull() ? 0 : _flag.cacheKey(),
                   _center_text, devicePixelRatioF()});
    const QColor colour = enabled ? style.colour : colour::disabled_text;
    const qint64 elapsed = _since.elapsed();

    QPainter painter{this};
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow is drawn at the look's full strength; a breath dims it.
    if (style.motion == Style::Motion::breathe && enabled) {
        painter.setOpacity(0.7 + 0.3 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * cycle(elapsed, BREATHE_MS))));
    }
    if (style.motion == Style::Motion::pulse && enabled) {
        if (_frame.size() != _glow.size()) _frame = QImage{_glow.size(), _glow.format()};
        _frame.setDevicePixelRatio(_glow.devicePixelRatio());
        std::copy_n(_glow.constBits(), _glow.sizeInBytes(), _frame.bits());
        add_pulse(_frame, colour, cycle(elapsed, PULSE_MS));
        painter.drawImage(0, 0, _frame);
    } else {
        painter.drawImage(0, 0, _glow);
    }
    painter.setOpacity(1.0);
    painter.drawPixmap(0, 0, _top);
    if (spins(style.motion) && enabled) {
        const double turn = 360.0 * cycle(elapsed, SPIN_MS);
        if (style.motion == Style::Motion::reverse_spin) {
            draw_arc(painter, colour, 90 + turn, 140, false);
        } else {
            draw_arc(painter, colour, 90 - turn, 140, true);
            if (style.motion == Style::Motion::double_spin) draw_arc(painter, colour, 270 - turn, 140, true);
        }
    }
}

}  // namespace zephyn::kit
