#include "support/event_loop.h"

#include <QEventLoop>

namespace zephyn {

bool run_events_until(QEventLoop& loop, const std::stop_token& stop, const std::function<bool()>& done) {
    // The callback's end waits for a wake-up that runs on the stopping thread.
    const std::stop_callback wake{stop, [&loop] { loop.wakeUp(); }};
    while (!done()) {
        if (stop.stop_requested()) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace zephyn
