// The window's tick: the thread "MainWindow-tick", which drains the split-path watchdog's events through the
// controller every 0.2 s while the window is shown. That is the only way by which they reach the controller's state
// and its event callback (which then runs on this thread). When a drain took events, the tick takes the controller's
// snapshot here, off the UI thread, and hands it to `on_drained`, which posts what the window makes of it; the tick
// touches no widget. Start and stop on any thread but the tick's own.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "core/connection/app_controller.h"
#include "support/clock.h"
#include "support/thread.h"

namespace zephyn {

class Tick {
public:
    static constexpr Duration DRAIN_INTERVAL = 200ms;
    /// How long a stop waits for the thread to end.
    static constexpr Duration STOP_WAIT = 1s;

    using Drained = std::function<void(const ControllerSnapshot& snapshot)>;

    Tick(std::shared_ptr<AppController> controller, Clock& clock, Drained on_drained = {});
    /// Stops the thread.
    ~Tick();
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;

    /// Starts the thread unless it runs. The first drain comes one interval later.
    void start();
    /// Asks the thread to end and waits for it up to STOP_WAIT. One still busy then is let go, and ends without
    /// draining again, also if the tick is started anew meanwhile.
    void stop();
    bool running() const { return _thread.is_alive(); }

private:
    std::shared_ptr<AppController> _controller;
    Clock& _clock;
    Drained _on_drained;
    std::stop_source _stop;
    Thread _thread;
};

}  // namespace zephyn
