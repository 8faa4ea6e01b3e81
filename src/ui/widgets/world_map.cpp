#include "ui/widgets/world_map.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolTip>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>

#include "i18n/i18n.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/log.h"
#include "support/thread.h"
#include "ui/widgets/map_background.h"
#include "ui/widgets/ring.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/world_land.h"

namespace zephyn::kit {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

constexpr double BEAM_MS = 2200;
constexpr double PIN_REACH = 16;  // how far a pin's pulse and glow reach
constexpr double LABEL_GAP = 14;
// The comet's tail: so many dots behind its head, each this share of the beam behind the one before.
constexpr int COMET_TAIL = 14;
constexpr double COMET_STEP = 0.012;
constexpr int BEAM_STEPS = 256;  // stops along the beam, a pixel or two apart

const QColor& origin_colour() {
    return colour::violet;
}

const QColor& exit_colour() {
    return colour::accent;
}

double cycle(qint64 elapsed, double period) {
    return std::fmod(static_cast<double>(elapsed), period) / period;
}

// A pin is its glow, under its pulse (a ring that leaves it and fades), under its dot.
void draw_pin_glow(QPainter& painter, QPointF at, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    QRadialGradient glow{at, PIN_REACH};
    glow.setColorAt(0.0, faded(colour, 0.45));
    glow.setColorAt(1.0, faded(colour, 0.0));
    painter.setBrush(glow);
    painter.drawEllipse(at, PIN_REACH, PIN_REACH);
}

// A ring that leaves the pin and fades as it reaches the edge of the glow, drawn at `ratio` device pixels to one.
void draw_pin_pulse(QPainter& painter, QPointF at, const QColor& colour, double phase, qreal ratio) {
    const int half = qCeil((PIN_REACH + 2) * ratio);
    const QPointF centre = at * ratio;
    const QPoint corner{qFloor(centre.x()) - half, qFloor(centre.y()) - half};
    QImage ring{2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied};
    ring.fill(Qt::transparent);
    add_ring(ring, centre - corner, (5 + (PIN_REACH - 5) * phase) * ratio, 1.5 * ratio,
             faded(colour, 0.8 * (1 - phase)));
    ring.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF{corner} / ratio, ring);
}

void draw_pin_dot(QPainter& painter, QPointF at, const QColor& colour) {
    painter.setPen(QPen{colour, 2.0});
    painter.setBrush(colour::background);
    painter.drawEllipse(at, 5.0, 5.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour::text);
    painter.drawEllipse(at, 2.2, 2.2);
}

// The box of a label beside its pin, on the side given (-1 left, 1 right, 0 below), kept inside the map: a label
// that would leave it goes to the other side. Empty for no label.
QRectF label_box(const QFontMetricsF& metrics, QPointF at, const QString& shown, int side, const QRectF& bounds) {
    if (shown.isEmpty()) return {};
    const QSizeF size{metrics.horizontalAdvance(shown) + 16, metrics.height() + 8};
    const QRectF inside = bounds.adjusted(6, 6, -6, -6);
    const auto place = [&](int towards) {
        if (towards == 0) return QRectF{QPointF{at.x() - size.width() / 2, at.y() + LABEL_GAP}, size};
        const double left = towards > 0 ? at.x() + LABEL_GAP : at.x() - LABEL_GAP - size.width();
        return QRectF{QPointF{left, at.y() - size.height() / 2}, size};
    };
    QRectF box = place(side);
    if (side != 0 && (box.left() < inside.left() || box.right() > inside.right())) box = place(-side);
    if (side == 0 && box.bottom() > inside.bottom()) box.moveBottom(at.y() - LABEL_GAP);
    box.moveLeft(std::clamp(box.left(), inside.left(), std::max(inside.left(), inside.right() - box.width())));
    box.moveTop(std::clamp(box.top(), inside.top(), std::max(inside.top(), inside.bottom() - box.height())));
    return box;
}

void draw_label(QPainter& painter, const QRectF& box, const QString& shown, const QColor& colour) {
    if (box.isEmpty()) return;
    painter.setPen(QPen{faded(colour, 0.55), 1.0});
    painter.setBrush(faded(colour::surface, 0.92));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(colour::text);
    painter.drawText(box, Qt::AlignCenter, shown);
}

// The square round a pin that its glow, dot or pulse may touch.
QRectF pin_area(QPointF at) {
    return QRectF{at, QSizeF{0, 0}}.adjusted(-PIN_REACH - 2, -PIN_REACH - 2, PIN_REACH + 2, PIN_REACH + 2);
}

// A transparent layer over `area` of a map of `size` at `ratio`, on whole device pixels so that it lands on the
// map's own, and a painter on it in the map's coordinates; nothing for no area.
WorldMap::Layer make_layer(const QRectF& area, QSize size, qreal ratio) {
    WorldMap::Layer layer;
    const QRect device = QRectF{area.topLeft() * ratio, area.size() * ratio}.toAlignedRect().intersected(
        QRect{QPoint{0, 0}, (QSizeF{size} * ratio).toSize()});
    if (area.isEmpty() || device.isEmpty()) return layer;
    layer.pixmap = QPixmap{device.size()};
    layer.pixmap.setDevicePixelRatio(ratio);
    layer.pixmap.fill(Qt::transparent);
    layer.at = QPointF{device.topLeft()} / ratio;
    return layer;
}

// Every map of a size looks the same, so a rebuilt tab takes the picture that the one before drew.
QString background_key(QSize size, qreal ratio, const std::filesystem::path& assets_dir) {
    return QStringLiteral("zephyn_world_map_%1x%2@%3_%4")
        .arg(size.width())
        .arg(size.height())
        .arg(ratio)
        .arg(kit::qt(path_text(assets_dir)));
}

// The background that the build drew ahead at `ratio`, where it drew one.
std::optional<std::filesystem::path> drawn_ahead_path(const std::filesystem::path& assets_dir, qreal ratio) {
    if (std::find(DRAWN_AHEAD_RATIOS.begin(), DRAWN_AHEAD_RATIOS.end(), ratio) == DRAWN_AHEAD_RATIOS.end()) {
        return std::nullopt;
    }
    return assets_dir / "map" / drawn_ahead_file(ratio).toStdString();
}

// A picture as the map keeps it; a null one for a file that is missing or not a PNG. Any thread.
QImage read_picture(const std::filesystem::path& file) {
    QImage picture;
    if (!picture.load(kit::qt(path_text(file)), "PNG")) return {};
    return picture.convertToFormat(QImage::Format_RGB32);
}

// The picture that read_ahead reads on its thread, until a map of its folder and ratio takes it.
struct ReadAhead {
    std::filesystem::path file;
    std::shared_future<QImage> picture;
};

Guarded<std::optional<ReadAhead>>& read_ahead_slot() {
    static Guarded<std::optional<ReadAhead>> slot;
    return slot;
}

}  // namespace

QPainterPath read_world_land(const std::filesystem::path& assets_dir, const QTransform& projection) {
    const std::filesystem::path file = assets_dir / "map" / "land.bin";
    try {
        QPainterPath land = land_from_file(read_file(file), projection);
        if (land.isEmpty()) logger.warning("The map outline {} holds no land", path_text(file));
        return land;
    } catch (const FileError&) {
        logger.warning("The map outline {} could not be read", path_text(file));
        return {};
    }
}

WorldMap::WorldMap(const std::filesystem::path& assets_dir, QWidget* parent)
    : QWidget{parent}, _assets_dir{assets_dir} {
    setFixedSize(WIDTH, HEIGHT);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(kit::font(type::small, type::semi_bold));
    _since.start();
    update_accessible_description();
}

QPointF WorldMap::project(LatLng position, QSize size) {
    return {(position.longitude + 180.0) / 360.0 * size.width(), (90.0 - position.latitude) / 180.0 * size.height()};
}

void WorldMap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) _scene = {};
}

void WorldMap::set_origin(std::optional<LatLng> position, QString label) {
    _origin = position;
    update_beam();
    _scene = {};
    _origin_label = std::move(label);
    update_accessible_description();
    update_animation();
    update();
}

void WorldMap::set_destination(std::optional<LatLng> position, QString label) {
    _destination = position;
    update_beam();
    _scene = {};
    _destination_label = std::move(label);
    update_accessible_description();
    update_animation();
    update();
}

void WorldMap::update_animation() {
    // A minimised window stays "visible"; its restore comes as a show event, which starts the timer again.
    const bool moves = _origin && _destination && isVisible() && !window()->isMinimized();
    if (moves && !_beat.running()) {
        _beat.start();
        _phase = cycle(_since.elapsed(), BEAM_MS);
    }
    if (!moves) {
        _beat.stop();
        _phase = -1;
    }
}

void WorldMap::update_accessible_description() {
    QStringList parts;
    if (_origin) parts << kit::tr_text("MAP_YOUR_IP_TOOLTIP") + ": " + _origin_label;
    if (_destination) parts << kit::tr_text("MAP_VPN_EXIT_TOOLTIP") + ": " + _destination_label;
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

void WorldMap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    update_animation();
}

void WorldMap::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _beat.stop();
    _phase = -1;
}

void WorldMap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _background = {};
    _scene = {};
    update_beam();
}

bool WorldMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto near = [&](const std::optional<LatLng>& pin) {
            if (!pin) return false;
            const QPointF offset = project(*pin, size()) - QPointF{help->pos()};
            return std::hypot(offset.x(), offset.y()) <= PIN_REACH;
        };
        if (near(_destination)) {
            QToolTip::showText(help->globalPos(), kit::tr_text("MAP_VPN_EXIT_TOOLTIP"), this);
        } else if (near(_origin)) {
            QToolTip::showText(help->globalPos(), kit::tr_text("MAP_YOUR_IP_TOOLTIP"), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

const QPixmap& WorldMap::background() {
    const qreal ratio = devicePixelRatioF();
    if (!_background.isNull() && _background.devicePixelRatio() == ratio) return _background;
    const QString key = background_key(size(), ratio, _assets_dir);
    if (QPixmapCache::find(key, &_background)) return _background;
    // The build drew it ahead for the usual pixel ratios; only another ratio or size reads the land and draws it, a
    // few dozen milliseconds of the first frame.
    QImage picture = drawn_ahead(ratio);
    if (picture.isNull()) {
        picture = draw_map_background(size(), ratio, read_world_land(_assets_dir, map_projection(size())));
    }
    _background = QPixmap::fromImage(std::move(picture));
    _background.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, _background);
    return _background;
}

QImage WorldMap::drawn_ahead(qreal ratio) const {
    const std::optional<std::filesystem::path> file = drawn_ahead_path(_assets_dir, ratio);
    if (!file) return {};
    std::optional<std::shared_future<QImage>> ahead = read_ahead_slot().with([&](std::optional<ReadAhead>& slot) {
        std::optional<std::shared_future<QImage>> taken;
        if (slot && slot->file == *file) taken = std::exchange(slot, std::nullopt)->picture;
        return taken;
    });
    QImage picture;
    try {
        picture = ahead ? ahead->get() : read_picture(*file);
    } catch (const std::future_error&) {  // NOLINT(bugprone-empty-catch): its thread failed, and the map draws it
    }
    if (picture.size() != (QSizeF{size()} * ratio).toSize()) {
        logger.warning("The map's background {} could not be read; it is drawn instead", path_text(*file));
        return {};
    }
    return picture;
}

void WorldMap::read_ahead(const std::filesystem::path& assets_dir, qreal ratio) {
    const std::optional<std::filesystem::path> file = drawn_ahead_path(assets_dir, ratio);
    QPixmap cached;
    if (!file || QPixmapCache::find(background_key(MAP_SIZE, ratio, assets_dir), &cached)) return;
    auto picture = std::make_shared<std::promise<QImage>>();
    read_ahead_slot().set(ReadAhead{*file, picture->get_future().share()});
    start_thread("map-background", [picture, file = *file] { picture->set_value(read_picture(file)); });
}

// The beam arches away from the equator like a flight path, higher for a longer way.
void WorldMap::update_beam() {
    _beam = {};
    _beam_stops.clear();
    if (!_origin || !_destination) return;
    const QPointF from = project(*_origin, size());
    const QPointF to = project(*_destination, size());
    const QPointF middle = (from + to) / 2;
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF control{middle.x(), middle.y() - (12 + length * 0.35)};
    _beam.moveTo(from);
    _beam.quadTo(control, to);
    _beam_stops.reserve(BEAM_STEPS + 1);
    for (int step = 0; step <= BEAM_STEPS; ++step) {
        _beam_stops.push_back(_beam.pointAtPercent(static_cast<double>(step) / BEAM_STEPS));
    }
}

QPointF WorldMap::beam_point(double share) const {
    const double at = std::clamp(share, 0.0, 1.0) * BEAM_STEPS;
    const auto stop = std::min(static_cast<std::size_t>(at), _beam_stops.size() - 2);
    const double rest = at - static_cast<double>(stop);
    return _beam_stops[stop] * (1 - rest) + _beam_stops[stop + 1] * rest;
}

QRegion WorldMap::moving_area(double phase) const {
    // Apart, not as the one rectangle round them all: the pins may lie on two sides of the world.
    QRegion area;
    const auto add = [&area](const QPointF& at, double reach) {
        area += QRectF{at, QSizeF{1, 1}}.adjusted(-reach, -reach, reach, reach).toAlignedRect();
    };
    if (!_beam.isEmpty() && phase >= 0) {
        // The comet's head and its tail, as far back as the tail reaches.
        add(beam_point(phase), 8);
        for (int step = 1; step <= COMET_TAIL; ++step) {
            const double share = phase - step * COMET_STEP;
            if (share < 0) break;
            add(beam_point(share), 4);
        }
    }
    for (const auto& pin : {_origin, _destination}) {
        if (pin) add(project(*pin, size()), PIN_REACH + 2);
    }
    return area;
}

void WorldMap::next_frame() {
    // Only what moves is drawn again: where the comet was, where it is now, and the pins.
    const QRegion before = moving_area(_phase);
    _phase = cycle(_since.elapsed(), BEAM_MS);
    update(before + moving_area(_phase));
}

std::optional<QPointF> WorldMap::pin(const std::optional<LatLng>& position) const {
    return position ? std::optional<QPointF>{project(*position, size())} : std::nullopt;
}

void WorldMap::update_layers() {
    const qreal ratio = devicePixelRatioF();
    if (!_scene.isNull() && _scene.devicePixelRatio() == ratio) return;
    _scene = background();
    if (!_beam.isEmpty()) {
        QPainter painter{&_scene};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen{faded(exit_colour(), 0.08), 10, Qt::SolidLine, Qt::RoundCap});
        painter.drawPath(_beam);
        painter.setPen(QPen{faded(exit_colour(), 0.18), 4, Qt::SolidLine, Qt::RoundCap});
        painter.drawPath(_beam);
        QLinearGradient core{_beam_stops.front(), _beam_stops.back()};
        core.setColorAt(0.0, origin_colour());
        core.setColorAt(1.0, exit_colour());
        painter.setPen(QPen{QBrush{core}, 1.6, Qt::SolidLine, Qt::RoundCap});
        painter.drawPath(_beam);
    }

    const std::optional<QPointF> origin = pin(_origin);
    const std::optional<QPointF> exit = pin(_destination);
    // Each label sits on the side of its pin away from the beam, which arrives from the other pin.
    int origin_side = 0;
    int exit_side = 0;
    if (origin && exit) {
        origin_side = exit->x() >= origin->x() ? -1 : 1;
        exit_side = -origin_side;
    }
    const QFontMetricsF metrics{font()};
    const QRectF bounds{rect()};
    const auto shown = [&](const QString& label) { return metrics.elidedText(label, Qt::ElideRight, 220); };
    const QString origin_text = origin ? shown(_origin_label) : QString{};
    const QString exit_text = exit ? shown(_destination_label) : QString{};
    const QRectF origin_box = origin ? label_box(metrics, *origin, origin_text, origin_side, bounds) : QRectF{};
    const QRectF exit_box = exit ? label_box(metrics, *exit, exit_text, exit_side, bounds) : QRectF{};

    // The layers cover only the pins and their labels: the rest of them would be transparent.
    QRectF pins;
    if (origin) pins |= pin_area(*origin);
    if (exit) pins |= pin_area(*exit);
    const QRectF labels = (origin_box | exit_box).adjusted(-2, -2, 2, 2);
    _under = make_layer(pins, size(), ratio);
    _over = make_layer(labels.isEmpty() ? pins : pins | labels, size(), ratio);
    if (_under.pixmap.isNull() || _over.pixmap.isNull()) return;

    QPainter under{&_under.pixmap};
    under.translate(-_under.at);
    under.setRenderHint(QPainter::Antialiasing);
    if (origin) draw_pin_glow(under, *origin, origin_colour());
    if (exit) draw_pin_glow(under, *exit, exit_colour());
    QPainter over{&_over.pixmap};
    over.translate(-_over.at);
    over.setRenderHint(QPainter::Antialiasing);
    if (origin) draw_pin_dot(over, *origin, origin_colour());
    if (exit) draw_pin_dot(over, *exit, exit_colour());
    over.setFont(font());
    draw_label(over, origin_box, origin_text, origin_colour());
    draw_label(over, exit_box, exit_text, exit_colour());
}

void WorldMap::paintEvent(QPaintEvent* /*event*/) {
    update_layers();
    QPainter painter{this};
    painter.drawPixmap(0, 0, _scene);
    painter.setRenderHint(QPainter::Antialiasing);
    const double phase = _beat.running() ? _phase : -1.0;

    if (!_beam.isEmpty() && phase >= 0) {
        // A bright comet runs from the origin to the exit, its tail fading behind it.
        painter.setPen(Qt::NoPen);
        for (int step = COMET_TAIL; step >= 0; --step) {
            const double share = phase - step * COMET_STEP;
            if (share < 0) continue;
            const double weight = 1.0 - static_cast<double>(step) / COMET_TAIL;
            painter.setBrush(faded(colour::text, 0.15 + 0.75 * weight));
            painter.drawEllipse(beam_point(share), 0.6 + 1.8 * weight, 0.6 + 1.8 * weight);
        }
        painter.setBrush(faded(exit_colour(), 0.35));
        painter.drawEllipse(beam_point(phase), 6.0, 6.0);
    }

    if (!_under.pixmap.isNull()) painter.drawPixmap(_under.at, _under.pixmap);
    if (phase >= 0) {
        if (const auto origin = pin(_origin))
            draw_pin_pulse(painter, *origin, origin_colour(), phase, devicePixelRatioF());
        if (const auto exit = pin(_destination)) {
            draw_pin_pulse(painter, *exit, exit_colour(), std::fmod(phase + 0.5, 1.0), devicePixelRatioF());
        }
    }
    if (!_over.pixmap.isNull()) painter.drawPixmap(_over.at, _over.pixmap);
}

}  // namespace zephyn::kit
