// Simulated time for tests that run real threads.
//
// Time stands still while anything has work to do. It moves only while the thread that made the clock is waiting on
// it and every thread from start_thread is too; then it jumps to the earliest deadline. So 45 s pass in a
// millisecond, and a test sees the same times however busy the computer is.
//
// The price: a thread from start_thread must do all its long waiting on this clock (support/sync.h does). One that
// blocks for good on something else stops time, and the clock then ends the test program, saying so.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "support/clock.h"

namespace zephyn::sandbox {

class VirtualClock final : public Clock {
public:
    Instant now() const override;
    /// Begins at the real time.
    WallTime wall() const override;
    bool sleep_until(Instant deadline, std::stop_token stop) override;

    // For the thread that made the clock.

    /// Lets the other threads do all that they can without time passing.
    void settle();
    /// Lets time pass until `done()` holds or `limit` is over. It is asked whenever all threads have come to rest.
    bool run_until(const std::function<bool()>& done, Duration limit = 120s);

private:
    struct Sleeper {
        Instant deadline;
        std::stop_token stop;
        /// Whether start_thread made it. The sandbox's own socket threads may sleep here too, but are not awaited.
        bool counted;
    };

    void _await_rest(std::unique_lock<std::mutex>& lock);
    void _advance(Instant limit);
    bool _asleep(const Sleeper& sleeper) const;

    const std::thread::id _owner = std::this_thread::get_id();
    const WallTime _wall_start = std::chrono::system_clock::now();
    mutable std::mutex _mutex;
    std::condition_variable_any _time_moved;
    std::condition_variable _fell_asleep;
    std::list<Sleeper> _sleepers;
    Instant _now{1h};
};

}  // namespace zephyn::sandbox
