// The order in which a line and a session end together: the teardown gives the slot back last, with the session's
// token, so the session ends only once the line is down. A quit ends the line alone, in the same way. These wait, so
// they run on any thread but the UI thread.
#pragma once

#include <functional>

#include "core/connection/app_controller.h"

namespace zephyn {

/// Disconnects and waits until the controller is at rest, for at most `bound`. Whether it came to rest. A disconnect
/// that throws is logged and waited for all the same.
bool disconnect_and_wait(AppController& controller, Clock& clock, Duration bound);

/// Disconnects, waits until the controller is at rest for at most `bound`, then runs `sign_out`. The sign-out comes
/// also when the bound has passed: a teardown slower than that leaves its slot to the backend's time-out rather than
/// keep the user waiting.
void disconnect_then_sign_out(AppController& controller, Clock& clock, Duration bound,
                              const std::function<void()>& sign_out);

}  // namespace zephyn
