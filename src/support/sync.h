// Waiting for another thread. These wait on a Clock and can be cancelled, which the standard ones cannot; a plain
// std::mutex is for short sections only and is never held across a sleep, a child process or a request.
#pragma once

#include <mutex>
#include <stop_token>
#include <utility>

#include "support/cancel.h"
#include "support/clock.h"

namespace zephyn {

/// A condition variable. Both operations need the caller to hold the mutex that guards the condition.
class Condition {
public:
    void notify_all() { std::exchange(_changed, {}).request_stop(); }

    /// Waits until `ready()`, the time-out or `stop`, and returns `ready()`.
    template <typename Predicate>
    bool wait(Clock& clock, std::unique_lock<std::mutex>& lock, Duration timeout, const std::stop_token& stop,
              Predicate ready) {
        const Instant deadline = clock.now() + timeout;
        while (!ready()) {
            if (stop.stop_requested() || clock.now() >= deadline) return false;
            const EitherStop wake{_changed.get_token(), stop};
            lock.unlock();
            clock.sleep_until(deadline, wake.token());
            lock.lock();
        }
        return true;
    }

private:
    std::stop_source _changed;
};

/// Something that happens once, and that any number of threads may wait for. Copies are the same event.
class Event {
public:
    void set() const { _happened.request_stop(); }
    bool is_set() const { return _happened.stop_requested(); }

    /// Whether the event has happened by the time-out or `stop`.
    bool wait(Clock& clock, Duration timeout = FOREVER, std::stop_token stop = {}) const;

private:
    std::stop_source _happened;
};

/// A lock that may be held across slow work, since whoever waits for it can give up. Not re-entrant.
class OperationLock {
public:
    explicit OperationLock(Clock& clock) : _clock{clock} {}

    /// The returned guard is false when `stop` or the time-out came first.
    [[nodiscard]] std::unique_lock<OperationLock> acquire(const std::stop_token& stop = {}, Duration timeout = FOREVER);

    /// For the guard.
    void unlock();

private:
    Clock& _clock;
    std::mutex _mutex;
    Condition _released;
    bool _held = false;
};

}  // namespace zephyn
