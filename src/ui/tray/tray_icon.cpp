#include "ui/tray/tray_icon.h"

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QtMath>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <vector>

#include "i18n/i18n.h"
#include "platform/small_icon.h"
#include "support/files.h"
#include "support/log.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.tray"};

std::atomic<TrayIcon*> the_icon{nullptr};

// Qt embeds its icon in an X tray at this size, in logical pixels, and paints the icon into it.
constexpr int EMBEDDED_TRAY_SIZE = 22;

void fill_ellipse(QImage& image, const QRectF& box, QRgb colour) {
    QPainter painter{&image};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colour));
    painter.drawEllipse(box);
}

}  // namespace

int tray_picture_size() {
    if (const std::optional<int> size = platform::small_icon_size()) return *size;
    return qCeil(EMBEDDED_TRAY_SIZE * qGuiApp->devicePixelRatio());
}

QImage read_icon_picture(const std::filesystem::path& path, int size) {
    // The widths come from the file's directory, so only the picture that is kept is decoded.
    QImageReader reader{kit::qt(path_text(path))};
    std::vector<int> widths;
    do {
        widths.push_back(reader.size().width());
    } while (reader.jumpToNextImage());
    // A picture scaled down by less than half blurs, and so does one scaled up.
    const auto rank = [size](int width) { return width == size ? 0 : width >= 2 * size ? 1 : 2; };
    int chosen = -1;
    for (int index = 0; index < static_cast<int>(widths.size()); ++index) {
        const int width = widths[index];
        if (width <= 0) continue;
        const int best = chosen < 0 ? 0 : widths[chosen];
        const bool better = chosen < 0 || rank(width) < rank(best) ||
                            (rank(width) == rank(best) && (rank(width) == 2 ? width > best : width < best));
        if (better) chosen = index;
    }
    if (chosen < 0 || !reader.jumpToImage(chosen)) throw std::runtime_error{reader.errorString().toStdString()};
    QImage image = reader.read();
    if (image.isNull()) throw std::runtime_error{reader.errorString().toStdString()};
    return image;
}

BadgeBox badge_box(int width, int height) {
    const int radius = std::max(4, width / 4);
    const int pad = std::max(1, width / 16);
    return {width - 2 * radius - pad, height - 2 * radius - pad, width - pad, height - pad};
}

QImage make_badged(const QImage& base, const QColor& colour) {
    QImage image = base.convertToFormat(QImage::Format_ARGB32);
    const BadgeBox box = badge_box(image.width(), image.height());
    const QRectF dot{QPointF(box.left, box.top), QPointF(box.right, box.bottom)};
    fill_ellipse(image, dot.adjusted(-1, -1, 1, 1), TrayIcon::HALO_COLOUR);
    fill_ellipse(image, dot, colour.rgba());
    return image;
}

TrayIcon::TrayIcon(std::filesystem::path icon_path, QString tooltip, QObject* parent)
    : QObject{parent}, _icon_path{std::move(icon_path)}, _tooltip{std::move(tooltip)} {
    TrayIcon* none = nullptr;
    if (!the_icon.compare_exchange_strong(none, this)) {
        throw std::logic_error{"the process has a tray icon already"};
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, &TrayIcon::note_session_ending);
    }
}

TrayIcon::~TrayIcon() {
    // Before the menu that it shows goes.
    delete _icon.data();
    the_icon = nullptr;
}

TrayIcon& TrayIcon::process_icon(const std::filesystem::path& icon_path) {
    if (TrayIcon* existing = instance()) return *existing;
    return *new TrayIcon{icon_path, QStringLiteral("Zephyn VPN"), QCoreApplication::instance()};
}

TrayIcon* TrayIcon::instance() {
    return the_icon;
}

void TrayIcon::start() {
    if (_icon) return;
    QImage loaded;
    try {
        loaded = read_icon_picture(_icon_path, tray_picture_size());
    } catch (const std::exception&) {
        logger.exception("tray: failed to load icon {}", path_text(_icon_path));
        return;
    }
    _idle = QIcon{QPixmap::fromImage(loaded)};
    _connected = QIcon{QPixmap::fromImage(make_badged(loaded, QColor::fromRgba(BADGE_COLOUR)))};
    _image_size = loaded.size();
    _state_connected = false;
    _shows_badge = false;

    _menu = std::make_unique<QMenu>();
    _open = _menu->addAction(QString{});
    _quit = _menu->addAction(QString{});
    _menu->setDefaultAction(_open);
    connect(_open, &QAction::triggered, this, &TrayIcon::_handle_restore);
    connect(_quit, &QAction::triggered, this, &TrayIcon::_handle_quit);
    retranslate();

    _icon = new QSystemTrayIcon{_idle, this};
    _icon->setToolTip(_tooltip);
    _icon->setContextMenu(_menu.get());
    connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) _handle_restore();
    });
    _icon->show();
}

void TrayIcon::stop() {
    if (_icon) {
        _icon->hide();
        // The quit command may be running inside the icon's own menu.
        _icon->deleteLater();
    }
    _icon = nullptr;
}

void TrayIcon::set_state(bool connected) {
    if (!_icon || connected == _state_connected) return;
    _state_connected = connected;
    _icon->setIcon(connected ? _connected : _idle);
    _shows_badge = connected;
}

void TrayIcon::update_tooltip(const QString& tooltip) {
    if (_icon) _icon->setToolTip(tooltip);
}

bool TrayIcon::show_balloon(const QString& title, const QString& message) {
    if (!_icon) return false;
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        logger.warning("tray: notify failed");
        return false;
    }
    _icon->showMessage(title, message, QSystemTrayIcon::Information);
    return true;
}

void TrayIcon::retranslate() {
    if (_open != nullptr) _open->setText(kit::tr_text("TRAY_OPEN"));
    if (_quit != nullptr) _quit->setText(kit::tr_text("TRAY_QUIT"));
}

bool TrayIcon::can_hold_window() const {
    return _icon && _icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() && !_session_ending &&
           !qApp->isSavingSession();
}

void TrayIcon::note_session_ending() {
    _session_ending = true;
}

QIcon TrayIcon::shown_icon() const {
    return _icon ? _icon->icon() : QIcon{};
}

QString TrayIcon::tooltip() const {
    return _icon ? _icon->toolTip() : QString{};
}

void TrayIcon::_handle_restore() {
    logger.attempt("tray: on_restore callback raised", [this] { Q_EMIT open_requested(); });
}

void TrayIcon::_handle_quit() {
    logger.attempt("tray: on_quit callback raised", [this] { Q_EMIT quit_requested(); });
}

}  // namespace zephyn
