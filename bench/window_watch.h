// When a program's top-level window first shows, as the X server tells it: a connection of the benchmark's own that
// hears the server's events for the root's children and the first drawing into them, opened before the program is
// started, so that no asking at intervals adds its period to the time. One thread at a time. Linux only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zephyn::bench {

class WindowWatch {
public:
    using Clock = std::chrono::steady_clock;

    struct Shown {
        /// When the server mapped the window.
        Clock::time_point mapped;
        /// When the program first drew into it: its first frame.
        Clock::time_point painted;
    };

    /// Listens on the display that DISPLAY names; throws when there is none or it lacks the damage extension.
    WindowWatch();
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    /// Forgets what the server told so far: what is heard from now on is of windows made after this call.
    void reset();

    /// Until a top-level window of process `pid` of `width` x `height` is mapped and drawn into; nothing when it did
    /// not within `limit`. Windows of other sizes (the tray icon's, before the tray takes it) are passed over.
    std::optional<Shown> await_shown(std::int64_t pid, int width, int height, std::chrono::seconds limit);

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace zephyn::bench
