// A kernel object's handle, closed when it goes. Any thread.
#pragma once

#include <windows.h>

#include <utility>

namespace zephyn::platform {

class Handle {
public:
    /// Null and INVALID_HANDLE_VALUE both mean none: the calls that open one answer failure with either.
    explicit Handle(HANDLE opened) : _handle{opened == nullptr ? INVALID_HANDLE_VALUE : opened} {}
    Handle(Handle&& other) noexcept : _handle{std::exchange(other._handle, INVALID_HANDLE_VALUE)} {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (_handle != INVALID_HANDLE_VALUE) CloseHandle(_handle);
    }

    explicit operator bool() const { return _handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return _handle; }
    HANDLE release() { return std::exchange(_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE _handle;
};

}  // namespace zephyn::platform
