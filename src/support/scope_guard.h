// Undoes something on every way out of a scope, unless it is dismissed. The action must not throw.
#pragma once

#include <utility>

namespace zephyn {

template <typename Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : _action{std::move(action)} {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() {
        if (_armed) _action();
    }

    void dismiss() { _armed = false; }

private:
    Action _action;
    bool _armed = true;
};

}  // namespace zephyn
