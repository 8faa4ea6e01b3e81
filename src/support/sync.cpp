#include "support/sync.h"

namespace zephyn {

bool Event::wait(Clock& clock, Duration timeout, std::stop_token stop) const {
    const EitherStop wake{_happened.get_token(), std::move(stop)};
    clock.sleep(timeout, wake.token());
    return is_set();
}

std::unique_lock<OperationLock> OperationLock::acquire(const std::stop_token& stop, Duration timeout) {
    std::unique_lock lock{_mutex};
    if (!_released.wait(_clock, lock, timeout, stop, [&] { return !_held; }) || stop.stop_requested()) return {};
    _held = true;
    return {*this, std::adopt_lock};
}

void OperationLock::unlock() {
    const std::lock_guard lock{_mutex};
    _held = false;
    _released.notify_all();
}

}  // namespace zephyn
