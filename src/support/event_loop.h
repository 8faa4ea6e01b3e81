// Waiting on a thread's own event loop for something that its events bring about.
#pragma once

#include <functional>
#include <stop_token>

class QEventLoop;

namespace zephyn {

/// Runs the events of this thread, whose loop `loop` is, until `done()` holds, true then; false once `stop` trips
/// first. `done()` is asked before each wait and after each pass that an event ends: every event that can change the
/// answer must end the pass by quitting `loop` (connect it to QEventLoop::quit), as Windows' dispatcher delivers the
/// events posted to a thread as a pass begins and then waits on.
///
/// A stop interrupts the pass from the stopping thread and hands it nothing: an interruption is safe from any thread,
/// and one that comes before the wait is kept for it. Posting a quit or a call instead would hand the loop an object
/// under Qt's own locks, which the thread sanitizer cannot see into, and a quit posted just before a loop starts is
/// taken by that loop. The stopping thread has left the loop alone by the time this returns.
bool run_events_until(QEventLoop& loop, const std::stop_token& stop, const std::function<bool()>& done);

}  // namespace zephyn
