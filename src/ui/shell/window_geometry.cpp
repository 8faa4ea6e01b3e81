#include "ui/shell/window_geometry.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

/// Centred where it fits, else against the near edge.
int along(int start, int room, int length) {
    return length >= room ? start : start + (room - length) / 2;
}

}  // namespace

QPoint frame_position(const QRect& available, const QSize& frame) {
    return {along(available.left(), available.width(), frame.width()),
            along(available.top(), available.height(), frame.height())};
}

QSize fitted_size(const QRect& available, QSize size, QSize frame) {
    const int room = available.height() - frame.height();
    return {size.width(), std::max(1, std::min(size.height(), room))};
}

void fix_window_size(QWidget& window, QSize size) {
    window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    // A shown window whose flags change is made anew, and Qt loses track of whether it shows: flags are set while
    // it is hidden.
    if (!window.isVisible()) window.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    const QScreen* screen = window.screen();
    // The frame is known once the window is shown; before, the window is fitted without it, and again once shown.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    window.setFixedSize(screen != nullptr ? fitted_size(screen->availableGeometry(), size, frame) : size);
}

void place_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return;
    window.move(frame_position(screen->availableGeometry(), window.frameGeometry().size()));
}

WindowKeeper::WindowKeeper(QWidget& window, Clock& clock, QSize size)
    : QObject{&window}, _window{&window}, _clock{clock}, _size{size} {
    window.installEventFilter(this);
}

void WindowKeeper::arm() {
    fix_window_size(*_window, _size);
    place_on_screen(*_window);
    QTimer::singleShot(REAPPLY_DELAY, this, [this] { reapply_geometry(); });
}

void WindowKeeper::reapply_geometry() {
    // Only a window on screen has landed; a hidden one would be shown again.
    if (!_window || !_window->isVisible() || std::exchange(_geometry_reapplied, true)) return;
    fix_window_size(*_window, _size);
    place_on_screen(*_window);
    logger.info("Window geometry re-applied (multi-DPI fix): {}x{} + center", _window->width(), _window->height());
}

bool WindowKeeper::force_repaint(bool hard) {
    const Instant now = _clock.now();
    if (_last_repaint && now - *_last_repaint < REPAINT_SPACING) return false;
    _last_repaint = now;
    if (!_window) return true;
    if (hard) {
        _window->repaint();
    } else {
        _window->update();
    }
    logger.info("Window foregrounded → forced {} repaint (Bug A recovery)", hard ? "hard" : "soft");
    return true;
}

bool WindowKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return false;
    switch (event->type()) {
        case QEvent::Close:
            if (!_on_close) return false;
            logger.info("X clicked → hiding window to tray");
            event->ignore();
            _on_close();
            return true;
        case QEvent::Show:
            if (!_geometry_reapplied) reapply_geometry();
            force_repaint(true);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (!_geometry_reapplied) reapply_geometry();
            break;
        case QEvent::WindowStateChange: {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            const bool restored = change->oldState().testFlag(Qt::WindowMinimized) &&
                                  !_window->windowState().testFlag(Qt::WindowMinimized);
            if (restored) force_repaint(true);
            break;
        }
        case QEvent::ActivationChange:
            if (_window->isActiveWindow()) force_repaint(false);
            break;
        default: break;
    }
    return false;
}

}  // namespace zephyn
