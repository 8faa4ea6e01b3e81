#include "core/desktop/splash.h"

#include <algorithm>
#include <string_view>

#include "platform/command_line.h"
#include "platform/environment.h"

namespace zephyn {
namespace splash {
namespace {

using platform::Anchor;
using platform::Box;
using platform::CanvasWindow;
using platform::Colour;
using platform::Font;
using platform::ItemId;

constexpr Colour BG = Colour::rgb(0x0A0E27);
constexpr Colour CYAN = Colour::rgb(0x22D3EE);
constexpr Colour PURPLE = Colour::rgb(0x8B5CF6);
constexpr Colour WHITE = Colour::rgb(0xF5F5FA);
constexpr Colour GREY = Colour::rgb(0x9CA3C4);
constexpr Colour TRACK = Colour::rgb(0x1B2140);

// The ring emblem's centre, where the wordmark's second letter sits.
constexpr double OCX = 252;
constexpr double OCY = 82;

constexpr std::string_view WORDMARK = "ZEPHYN";
constexpr std::string_view CAPTION = "A iniciar o Zephyn VPN\u2026";

constexpr std::string_view FONT_FILE = "SpaceGrotesk-Medium.ttf";
constexpr std::string_view FONT_FAMILY = "Space Grotesk";
constexpr std::string_view FALLBACK_FAMILY = "Segoe UI";

int floor_half(int value) {
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

Box ring(double radius) {
    return {OCX - radius, OCY - radius, OCX + radius, OCY + radius};
}

/// The items, drawn once in this order; returns the moving segment.
ItemId draw(CanvasWindow& window, const std::string& fam) {
    const Font big{fam, 44, true};
    const Font small{fam, 20, true};
    const Font caption{fam, 11, false};

    // The first and last letters stand in the gaps that the outer arcs leave, left and right of the rings.
    window.add_arc(ring(38), 25, 115, CYAN, 4);
    window.add_arc(ring(38), 205, 95, PURPLE, 4);
    window.add_arc(ring(24), 130, 130, CYAN, 2);
    window.add_text({222, OCY}, Anchor::east, std::string{WORDMARK.substr(0, 1)}, big, WHITE);
    window.add_text({OCX, OCY}, Anchor::centre, std::string{WORDMARK.substr(1, 1)}, big, CYAN);
    window.add_text({282, OCY}, Anchor::west, std::string{WORDMARK.substr(2)}, big, WHITE);
    window.add_text({418, OCY + 10}, Anchor::west, "VPN", small, GREY);
    window.add_rectangle({BX0, BY, BX1, BY + BAR_HEIGHT}, TRACK);
    const ItemId bar = window.add_rectangle({BX0, BY, BX0 + SEG, BY + BAR_HEIGHT}, CYAN);
    window.add_text({WINDOW.width / 2.0, 192}, Anchor::centre, std::string{CAPTION}, caption, GREY);
    return bar;
}

/// The moving segment, on the window's own loop. The stop signal is read here, so closing never calls into the
/// window from another thread.
class Animation {
public:
    Animation(CanvasWindow& window, ItemId bar, const std::atomic<bool>& stop)
        : _window{window}, _bar{bar}, _stop{stop} {}

    void tick() {
        if (_stop) {
            try {
                _window.destroy();
            } catch (...) {
                // No further tick runs either way.
            }
            return;
        }
        _lead = lead_after_tick(_lead);
        _window.move(_bar, bar_box(_lead));
        _window.after(TICK_MS, [this] { tick(); });
    }

private:
    CanvasWindow& _window;
    ItemId _bar;
    const std::atomic<bool>& _stop;
    double _lead = BX0;
};

std::optional<std::filesystem::path> existing_assets_beside(const std::optional<std::filesystem::path>& program) {
    if (!program) return std::nullopt;
    try {
        std::filesystem::path folder = std::filesystem::canonical(*program).parent_path() / "assets";
        if (std::filesystem::exists(folder)) return folder;
    } catch (const std::filesystem::filesystem_error&) {
        // The next candidate is tried.
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> own_executable() {
    try {
        return platform::executable_path();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<platform::Size> screen_size(platform::WindowSystem& system) {
    // Not `size = system.screen_size()` in a try: MinGW's GCC at -O1 hands the variable to the call as its return
    // slot and drops its initialisation, so a throwing call leaves it engaged with garbage.
    try {
        return system.screen_size();
    } catch (const std::exception&) {
        return std::nullopt;  // centred on the usual screen instead
    }
}

const Splash& process_splash() {
    // Never destroyed: the thread may still be drawing when the process ends.
    static const auto* const splash = new Splash{
        platform::open_window_system, [] { return assets_dir(own_executable(), platform::program_argument()); }};
    return *splash;
}

}  // namespace

std::pair<int, int> position(std::optional<platform::Size> screen) {
    const auto [sw, sh] = screen.value_or(SCREEN);
    return {floor_half(sw - WINDOW.width), floor_half(sh - WINDOW.height)};
}

double lead_after_tick(double lead) {
    lead += 8.0;
    return lead - SEG > BX1 ? BX0 : lead;
}

platform::Box bar_box(double lead) {
    return {std::max(BX0, lead - SEG), BY, std::min(BX1, lead), BY + BAR_HEIGHT};
}

std::filesystem::path assets_dir(const std::optional<std::filesystem::path>& executable,
                                 const std::optional<std::filesystem::path>& program_argument) {
    if (auto found = existing_assets_beside(executable)) return *found;
    if (auto found = existing_assets_beside(program_argument)) return *found;
    // The installed program's root is the executable's folder.
    return executable ? executable->parent_path() / "assets" : std::filesystem::path{"assets"};
}

std::string register_font(platform::WindowSystem& system, const std::filesystem::path& assets) {
    try {
        const std::filesystem::path file = std::filesystem::absolute(assets / "fonts" / FONT_FILE);
        if (std::filesystem::exists(file)) {
            // What the call answers is not examined: a font that was not added falls back in the system's mapping.
            system.add_private_font(file);
            // GDI knows the medium face as "Space Grotesk Medium"; the family's own name belongs to its regular and
            // bold faces, which draw the caption and the wordmark.
            for (const char* face : {"SpaceGrotesk-Regular.ttf", "SpaceGrotesk-Bold.ttf"}) {
                if (std::filesystem::exists(file.parent_path() / face))
                    system.add_private_font(file.parent_path() / face);
            }
            return std::string{FONT_FAMILY};
        }
    } catch (const std::exception&) {
        // The system's own font serves.
    }
    return std::string{FALLBACK_FAMILY};
}

Splash::Splash(OpenSystem open_system, AssetsDir assets)
    : _state{std::make_shared<State>(std::move(open_system), std::move(assets))} {}

Thread Splash::show() const {
    // Set before the thread starts, so that a thread which cannot start is not tried again either.
    if (_state->started.exchange(true)) return {};
    _state->stop = false;
    return start_thread("splash", [state = _state] { _run_splash(*state); });
}

void Splash::close() const {
    _state->stop = true;
}

void Splash::_run_splash(State& state) {
    try {
        const std::unique_ptr<platform::WindowSystem> system = state.open_system();
        if (!system) return;
        const std::string fam = register_font(*system, state.assets());

        const std::unique_ptr<CanvasWindow> window = system->create_window(BG);
        try {
            window->make_topmost();
        } catch (const std::exception&) {
            // It stays an ordinary window.
        }
        const auto [x, y] = position(screen_size(*system));
        window->place(x, y, WINDOW);

        Animation animation{*window, draw(*window, fam), state.stop};
        window->after(0, [&] { animation.tick(); });
        window->after(MAX_MS, [&] { state.stop = true; });
        window->run();
    } catch (...) {
        // The splash is only a courtesy: the program carries on without it, and a partly built window goes with it.
    }
}

}  // namespace splash

void show_splash() {
    splash::process_splash().show();
}

void close_splash() {
    splash::process_splash().close();
}

}  // namespace zephyn
