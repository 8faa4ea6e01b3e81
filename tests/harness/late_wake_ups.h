// Wake-ups of an event loop that come late, as on a busy machine, where the thread that wakes another loop can lose
// the processor between handing over its work and the wake-up itself. The loop may meanwhile run for another reason
// (a timer, a socket) and take what was handed over without having been woken.
//
// Qt's loops on Linux wake through GLib's g_main_context_wakeup, which this program stands in for, passing each call
// on after the delay. On Windows Qt wakes a loop with a window message, which is not held back here.
#pragma once

#include "support/clock.h"

namespace zephyn {

class LateWakeUps {
public:
    /// Whether this system's loops wake through the call that is held back.
    static constexpr bool AVAILABLE =
#ifdef __linux__
        true;
#else
        false;
#endif
    /// Why, where it is not.
    static constexpr const char* UNAVAILABLE = "Qt on this system wakes a loop by a window message, not held back here";

    /// The wake-ups that the threads named by from_this_thread() make come `by` late while this lives. One at a time.
    explicit LateWakeUps(Duration by);
    ~LateWakeUps();
    LateWakeUps(const LateWakeUps&) = delete;
    LateWakeUps& operator=(const LateWakeUps&) = delete;

    /// The calling thread's wake-ups come late from now on.
    void from_this_thread() const;
    /// The wake-ups held back so far.
    int held() const;
};

}  // namespace zephyn
