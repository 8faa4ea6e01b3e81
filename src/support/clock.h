// Time, as a seam. Every wait of the program ends up in Clock::sleep_until, so a test that owns the clock owns them
// all. Any thread.
#pragma once

#include <chrono>
#include <stop_token>

namespace zephyn {

using namespace std::chrono_literals;

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;
/// For time stamps only: the user can set it back and forth.
using WallTime = std::chrono::system_clock::time_point;

/// A time-out that never comes, yet is safe to add to an Instant.
inline constexpr Duration FOREVER = std::chrono::years{50};

constexpr double in_seconds(Duration duration) {
    return std::chrono::duration<double>{duration}.count();
}

constexpr double epoch_seconds(WallTime time) {
    return std::chrono::duration<double>{time.time_since_epoch()}.count();
}

class Clock {
public:
    virtual ~Clock() = default;

    virtual Instant now() const = 0;
    virtual WallTime wall() const = 0;

    /// True when the deadline came, false when `stop` was requested first.
    virtual bool sleep_until(Instant deadline, std::stop_token stop) = 0;

    bool sleep(Duration duration, std::stop_token stop = {}) { return sleep_until(now() + duration, std::move(stop)); }
};

/// The real clock. It is never destroyed.
Clock& get_clock();

}  // namespace zephyn
