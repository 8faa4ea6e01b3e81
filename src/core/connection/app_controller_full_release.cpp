// The release of a full line's block that a switch left on: nothing watches a full line, so the controller itself
// looks at its tunnel on the watchdog's interval and switches the adapters' block off once the tunnel answers.
#include "core/connection/roads.h"

namespace zephyn {

void AppController::_release_full_when_working(const std::stop_token& line_stop) {
    std::stop_source own;
    // One retry at a time: the latest DEGRADED end's replaces an earlier one's.
    _change([&](Fields& fields) { std::exchange(fields.full_release, own).request_stop(); });
    controller_log.warning("Full line left DEGRADED with its block on; releasing it once its tunnel answers");
    start_thread("FullModeRelease", [self = shared_from_this(), line_stop, mine = own.get_token()] {
        const EitherStop either{line_stop, mine};
        self->_retry_full_release(either.token());
    });
}

void AppController::_retry_full_release(const std::stop_token& stop) {
    const auto degraded = [this] { return state() == ConnectionState::DEGRADED; };
    while (_clock.sleep(ProxiFyreWatchdog::POLL_INTERVAL_S, stop)) {
        // A switch under way ends in a state of its own, and leaves a block it cannot release to a retry of its own.
        if (!degraded()) return;
        if (!_tunnel_alive(stop)) continue;
        const auto operation = _operation_lock.acquire(stop);
        if (!operation || !degraded()) return;
        bool released = false;
        controller_log.attempt("Full-mode release retry raised; trying again",
                               [&] { released = _ks.disarm_full(stop).ok; });
        if (!released) continue;
        const bool committed = _change([&](Fields& fields) {
            if (stop.stop_requested() || fields.state != ConnectionState::DEGRADED) return false;
            fields.state = ConnectionState::CONNECTED;
            return true;
        });
        if (!committed) return;
        controller_log.info("Full line's block released: its tunnel answers");
        _emit(EventKind::block_released, {{"mode", std::string{mode_text(TunnelMode::full)}}});
        return;
    }
}

}  // namespace zephyn
