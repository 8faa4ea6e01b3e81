#include "core/connection/logout.h"

#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.logout"};
constexpr auto STATE_POLL = 50ms;

}  // namespace

bool disconnect_and_wait(AppController& controller, Clock& clock, Duration bound) {
    const Instant deadline = clock.now() + bound;
    logger.attempt("Disconnect before the end raised", [&] { controller.disconnect(); });
    for (;;) {
        if (controller.at_rest()) return true;
        if (clock.now() >= deadline) return false;
        clock.sleep_until(std::min(deadline, clock.now() + STATE_POLL), {});
    }
}

void disconnect_then_sign_out(AppController& controller, Clock& clock, Duration bound,
                              const std::function<void()>& sign_out) {
    if (!disconnect_and_wait(controller, clock, bound)) {
        logger.warning("The line is not at rest after {:.1f} s; signing out all the same", in_seconds(bound));
    }
    sign_out();
}

}  // namespace zephyn
