// A value together with the mutex that guards it, for state that any thread may read or replace.
#pragma once

#include <mutex>
#include <utility>

namespace zephyn {

template <typename Value>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(Value value) : _value{std::move(value)} {}

    Value get() const {
        const std::lock_guard lock{_mutex};
        return _value;
    }

    /// Returns the old value, so that it is destroyed outside the lock.
    Value set(Value value) {
        const std::lock_guard lock{_mutex};
        return std::exchange(_value, std::move(value));
    }

    /// Runs `action` on the value under the lock. It must be short, and must not call out.
    template <typename Action>
    auto with(Action action) {
        const std::lock_guard lock{_mutex};
        return action(_value);
    }

    template <typename Action>
    auto with(Action action) const {
        const std::lock_guard lock{_mutex};
        return action(_value);
    }

private:
    mutable std::mutex _mutex;
    Value _value{};
};

}  // namespace zephyn
