// The small branded window that covers the seconds in which the program starts. It lives on a thread "splash" of its
// own, with its own native window and loop, so it keeps moving while start-up blocks. It never stops, delays or
// breaks the program: whatever fails inside it ends the splash silently. Both calls may come from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/canvas_window.h"
#include "support/thread.h"

namespace zephyn {

/// Starts the process's splash, once: later calls start nothing, even after it has closed. Returns without waiting
/// for the window; throws only when the thread cannot be started.
void show_splash();

/// Asks the splash to close, which it does within a tick. Never waits and never fails, splash or not.
void close_splash();

namespace splash {

/// The splash closes itself this long after its loop started.
inline constexpr int MAX_MS = 25000;
inline constexpr int TICK_MS = 16;

inline constexpr platform::Size WINDOW{560, 220};
/// Assumed when the screen's size cannot be read.
inline constexpr platform::Size SCREEN{1920, 1080};

// The loading bar's track, and the length of the segment that crosses it.
inline constexpr double BX0 = 120;
inline constexpr double BX1 = 440;
inline constexpr double BY = 158;
inline constexpr double BAR_HEIGHT = 6;
inline constexpr double SEG = 96;

/// Where the window's top left corner goes so that it is centred; negative on a screen smaller than the window.
std::pair<int, int> position(std::optional<platform::Size> screen);

/// Where the moving segment's leading (right) edge is one tick after `lead`.
double lead_after_tick(double lead);
/// The segment whose leading edge is at `lead`, cut to the track.
platform::Box bar_box(double lead);

/// The "assets" folder beside the executable, else beside the program that the command line names, else the one
/// beside the executable all the same. A path that cannot be resolved is passed over.
std::filesystem::path assets_dir(const std::optional<std::filesystem::path>& executable,
                                 const std::optional<std::filesystem::path>& program_argument);

/// Registers the splash font from the assets folder for this process, and names the family to draw with: "Space
/// Grotesk", or "Segoe UI" when the file is missing or cannot be registered.
std::string register_font(platform::WindowSystem& system, const std::filesystem::path& assets);

/// One splash, with the window system and the assets folder handed in. Copies are the same splash.
class Splash {
public:
    using OpenSystem = std::function<std::unique_ptr<platform::WindowSystem>()>;
    using AssetsDir = std::function<std::filesystem::path()>;

    Splash(OpenSystem open_system, AssetsDir assets);

    /// The first call starts the thread and returns it; every later one returns no thread.
    Thread show() const;
    void close() const;

private:
    struct State {
        State(OpenSystem open, AssetsDir folder) : open_system{std::move(open)}, assets{std::move(folder)} {}

        OpenSystem open_system;
        AssetsDir assets;
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
    };

    static void _run_splash(State& state);

    std::shared_ptr<State> _state;
};

}  // namespace splash
}  // namespace zephyn
