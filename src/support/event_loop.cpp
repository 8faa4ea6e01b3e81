#include "support/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>

namespace zephyn {

bool run_events_until(QEventLoop& loop, const std::stop_token& stop, const std::function<bool()>& done) {
    // Qt itself interrupts a thread's dispatcher from another thread to end that thread's loop (QThread::quit). The
    // callback's end waits for an interruption that runs on the stopping thread.
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance(loop.thread());
    const std::stop_callback interrupt{stop, [dispatcher] { dispatcher->interrupt(); }};
    while (!done()) {
        if (stop.stop_requested()) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace zephyn
