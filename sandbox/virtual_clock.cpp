#include "sandbox/virtual_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/thread.h"

namespace zephyn::sandbox {
namespace {

constexpr auto REAL_PATIENCE = 60s;

[[noreturn]] void give_up(const char* reason) {
    std::fprintf(stderr, "VirtualClock: %s\n", reason);
    std::abort();
}

}  // namespace

Instant VirtualClock::now() const {
    const std::lock_guard lock{_mutex};
    return _now;
}

WallTime VirtualClock::wall() const {
    return _wall_start + (now() - Instant{1h});
}

bool VirtualClock::sleep_until(Instant deadline, std::stop_token stop) {
    const Sleeper self{deadline, stop, on_started_thread()};
    std::unique_lock lock{_mutex};
    if (std::this_thread::get_id() == _owner) {
        while (_asleep(self)) {
            _await_rest(lock);
            if (_asleep(self)) _advance(deadline);
        }
    } else {
        const auto entry = _sleepers.insert(_sleepers.end(), self);
        _fell_asleep.notify_all();
        _time_moved.wait(lock, stop, [&] { return _now >= deadline; });
        _sleepers.erase(entry);
    }
    return !stop.stop_requested();
}

void VirtualClock::settle() {
    std::unique_lock lock{_mutex};
    _await_rest(lock);
}

bool VirtualClock::run_until(const std::function<bool()>& done, Duration limit) {
    const Instant deadline = now() + limit;
    for (settle(); !done(); settle()) {
        std::unique_lock lock{_mutex};
        if (_now >= deadline) return false;
        _await_rest(lock);
        _advance(deadline);
    }
    return true;
}

bool VirtualClock::_asleep(const Sleeper& sleeper) const {
    return _now < sleeper.deadline && !sleeper.stop.stop_requested();
}

void VirtualClock::_await_rest(std::unique_lock<std::mutex>& lock) {
    const auto patience_ends = std::chrono::steady_clock::now() + REAL_PATIENCE;
    for (;;) {
        // Counted first: a thread that wakes another and then ends must not make the two figures meet.
        const int running = running_threads();
        const auto resting = std::ranges::count_if(_sleepers, [&](auto& one) { return one.counted && _asleep(one); });
        if (resting == running) return;
        if (std::chrono::steady_clock::now() > patience_ends) give_up("a thread neither ends nor waits on the clock");
        // A thread that ends tells nobody, so this also looks by itself.
        _fell_asleep.wait_for(lock, 200us);
    }
}

void VirtualClock::_advance(Instant limit) {
    for (const Sleeper& sleeper : _sleepers) {
        if (_asleep(sleeper)) limit = std::min(limit, sleeper.deadline);
    }
    if (limit - _now > FOREVER / 2) give_up("every thread waits for another");
    _now = std::max(_now, limit);
    _time_moved.notify_all();
}

}  // namespace zephyn::sandbox
