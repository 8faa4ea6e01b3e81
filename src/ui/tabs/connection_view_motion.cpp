// "Zephyn-anim": the traffic sampling beside the connect button, on which the usage reports ride. It works on the
// last known state and starts no process; the button and the map animate themselves on UI timers.
#include "platform/network_counters.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/connection_view.h"
#include "ui/tabs/subscription_view.h"

namespace zephyn {
namespace {

constexpr Duration TICK = 60ms;
constexpr int SAMPLE_EVERY = 8;
constexpr std::string_view ADAPTER_PREFIX = "Zephyn_";

}  // namespace

ReadTraffic system_traffic_reader() {
    return [](const std::string& /*interface_name*/) -> std::optional<TrafficCounters> {
        const auto bytes = platform::adapter_bytes(ADAPTER_PREFIX);
        if (!bytes) return std::nullopt;
        return TrafficCounters{bytes->received, bytes->sent};
    };
}

void ConnectionView::start_animation() {
    if (_animation_thread.is_alive()) return;
    _animation_stop = {};
    _animation_thread =
        start_thread("Zephyn-anim", [this, stop = _animation_stop.get_token()] { _animation_loop(stop); });
}

void ConnectionView::stop_animation() {
    _animation_stop.request_stop();
    if (!_animation_thread.is_current()) _animation_thread.join(_services.clock, 1s);
}

void ConnectionView::_animation_loop(std::stop_token stop) {
    int tick = 0;
    while (_services.clock.sleep(TICK, stop)) {
        if (++tick % SAMPLE_EVERY == 0) _sample_traffic(_services.clock.now());
    }
}

void ConnectionView::_sample_traffic(Instant now) {
    const ControllerSnapshot last = _shared.with([](const Shared& shared) { return shared.last; });
    const bool up = last.state == ConnectionState::CONNECTED || last.state == ConnectionState::DEGRADED;
    if (!up) {
        _shared.with([](Shared& shared) {
            shared.sample.reset();
            shared.down_rate = 0;
            shared.up_rate = 0;
        });
        _plan.reset_usage_baseline();
        return;
    }
    const auto counters = _read_traffic(last.interface_name.value_or(""));
    if (!counters) return;
    const bool second = _shared.with([&](Shared& shared) {
        const auto previous = std::exchange(shared.sample, std::pair{now, *counters});
        if (!previous) return false;
        const double seconds = std::chrono::duration<double>(now - previous->first).count();
        if (seconds > 0) {
            shared.down_rate = static_cast<double>(counters->received - previous->second.received) / seconds;
            shared.up_rate = static_cast<double>(counters->sent - previous->second.sent) / seconds;
        }
        return true;
    });
    if (second) _plan.maybe_report_usage(now, counters->received + counters->sent);
}

}  // namespace zephyn
