// The main window's size and place on screen, and what its window events mean. The window has one fixed size where
// the screen has room for it; where the screen's free area is shorter, the window takes that height and keeps its
// width, and its tabs scroll. It is centred on the screen it lands on, and where the screen is narrower than the
// window, the window keeps to the left edge so that its title bar stays in reach. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

#include "support/clock.h"

class QWidget;

namespace zephyn {

inline constexpr QSize MAIN_WINDOW_SIZE{960, 920};
inline constexpr QSize LOGIN_WINDOW_SIZE{450, 640};

/// Where a frame of `frame` goes in a screen's free area `available`.
QPoint frame_position(const QRect& available, const QSize& frame);

/// The content size of a window designed at `size` whose frame takes `frame` more, in a screen's free area
/// `available`: its own where it fits, else as tall as the area lets it be, at its own width.
QSize fitted_size(const QRect& available, QSize size, QSize frame);

/// Fixes the window at `size`, fitted to the screen it is on: neither resizable nor, when it is still hidden,
/// maximizable.
void fix_window_size(QWidget& window, QSize size);
/// Moves the window's frame to its place on the screen it is on.
void place_on_screen(QWidget& window);

/// Watches the main window: once it has landed on its screen it asserts the size and the place once more (a window
/// first sized for another monitor's scale comes out wrong), and when it comes back to the foreground it repaints
/// it whole. The title bar's close button calls `on_close` instead of closing, when one is given.
class WindowKeeper : public QObject {
public:
    /// The least time between two repaints that a return to the foreground forces.
    static constexpr Duration REPAINT_SPACING = 400ms;
    /// After `arm`, the size is asserted again this much later, unless a window event came first.
    static constexpr std::chrono::milliseconds REAPPLY_DELAY{350};

    WindowKeeper(QWidget& window, Clock& clock, QSize size = MAIN_WINDOW_SIZE);

    void set_on_close(std::function<void()> on_close) { _on_close = std::move(on_close); }
    /// Fixes the size, places the window, and asserts both once more a little later.
    void arm();
    /// At most once in the keeper's life, while the window is shown; other calls do nothing.
    void reapply_geometry();
    bool geometry_reapplied() const { return _geometry_reapplied; }
    /// A full repaint, now and at once when `hard`, else on the next frame. Dropped within REPAINT_SPACING of the
    /// last one; false then.
    bool force_repaint(bool hard);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _window;
    Clock& _clock;
    const QSize _size;
    std::function<void()> _on_close;
    bool _geometry_reapplied = false;
    std::optional<Instant> _last_repaint;
};

}  // namespace zephyn
