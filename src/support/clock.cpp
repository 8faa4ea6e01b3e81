#include "support/clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zephyn {
namespace {

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall() const override { return std::chrono::system_clock::now(); }

    bool sleep_until(Instant deadline, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock{mutex};
        // In slices, since Windows counts a wait in 32 bits of milliseconds.
        while (!stop.stop_requested() && now() < deadline) {
            woken.wait_until(lock, stop, std::min(deadline, now() + 24h), [] { return false; });
        }
        return !stop.stop_requested();
    }
};

}  // namespace

Clock& get_clock() {
    static auto* const clock = new SystemClock;
    return *clock;
}

}  // namespace zephyn
