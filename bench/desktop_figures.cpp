// The built executable as a user meets it, on a desktop of its own with a tray host, against the sandbox's server:
// how long a start with a saved sign-in takes to its first frame, how much memory it holds at the start's peak and
// while connected, and how much processor it takes while it shows the Connection tab and while it waits in the tray.
// The floor is a bare Qt window of the main window's size, measured the same way.
#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "bench/client.h"
#include "bench/figures.h"
#include "bench/window_watch.h"
#include "config/processes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/desktop.h"
#include "tests/harness/sandbox_server.h"
#include "ui/shell/window_geometry.h"

namespace zephyn::bench {
namespace {

using namespace std::chrono_literals;

constexpr int STARTS = 9;
constexpr auto SPAN = 10s;
/// Long enough for what a start does after its first frame (the session's restore, the tray) to have settled.
constexpr auto SETTLE = 3s;
constexpr int WIDTH = MAIN_WINDOW_SIZE.width();
constexpr int HEIGHT = MAIN_WINDOW_SIZE.height();

/// The medians of the starts, from the spawn to the server's map of the window and to the first drawing into it.
struct StartTimes {
    double mapped_ms;
    double painted_ms;
};

/// How one program is started for the time: `start` starts it and names its process, `stop` ends it, and
/// `before_each` runs before each start, outside the time.
struct Starter {
    std::function<std::int64_t()> start;
    std::function<void()> stop;
    std::function<void()> before_each = [] {};
};

/// Starts of each program to its first frame, the programs' starts taken in turn, so that whatever else the machine
/// does meanwhile weighs on each of them alike. Each start is ended once its frame is drawn, before the next one
/// begins, but the last of each, which is left running.
std::vector<StartTimes> time_starts(WindowWatch& watch, const std::vector<Starter>& programs) {
    std::vector<std::vector<double>> mapped(programs.size()), painted(programs.size());
    for (int run = 0; run < STARTS; ++run) {
        for (std::size_t program = 0; program < programs.size(); ++program) {
            const Starter& starter = programs[program];
            starter.before_each();
            watch.reset();
            const auto started = WindowWatch::Clock::now();
            const std::int64_t pid = starter.start();
            const std::optional<WindowWatch::Shown> shown = watch.await_shown(pid, WIDTH, HEIGHT, 60s);
            if (!shown) throw std::runtime_error{fmt::format("no window of {} x {} was drawn", WIDTH, HEIGHT)};
            mapped[program].push_back(milliseconds(shown->mapped - started));
            painted[program].push_back(milliseconds(shown->painted - started));
            if (run + 1 < STARTS) starter.stop();
        }
    }
    std::vector<StartTimes> medians;
    for (std::size_t program = 0; program < programs.size(); ++program) {
        medians.push_back({median(mapped[program]), median(painted[program])});
    }
    return medians;
}

/// Memory at one moment of a process: its resident set then, and the peak of its life so far.
struct Memory {
    std::int64_t resident_kib;
    std::int64_t peak_kib;
};

Memory memory_of(std::int64_t pid) {
    return {resident_memory_kib(pid), peak_memory_kib(pid)};
}

double ratio(std::int64_t value, std::int64_t floor) {
    return static_cast<double>(value) / static_cast<double>(floor);
}

void figures_on(const ClientDesktop& place) {
    const TempFolder& home = place.home;
    WindowWatch watch;

    // One sign-in, which the client's timed starts restore.
    Client client{home.path};
    client.start();
    if (!await([] { return visible_window("Zephyn").has_value(); })) throw std::runtime_error{"no login screen"};
    type_sign_in(*visible_window("Zephyn"), "demo@zephyn.test", "demo-password");
    if (!client.await_main_window(0)) throw std::runtime_error{"the sign-in did not show the main window"};
    client.stop();

    // The floor's starts and the client's, in turn.
    std::shared_ptr<ChildProcess> bare;
    const auto end_bare = [&] {
        bare->kill();
        bare->wait(30s);
    };
    std::size_t shown_before = 0;
    const std::vector<StartTimes> starts = time_starts(
        watch, {{.start =
                     [&] {
                         bare = get_process_runner().spawn(
                             {path_text(beside_tests("bare_window")), std::to_string(WIDTH), std::to_string(HEIGHT)},
                             {});
                         return bare->pid();
                     },
                 .stop = end_bare},
                {.start =
                     [&] {
                         client.start();
                         return client.pid();
                     },
                 .stop = [&] { client.stop(); },
                 .before_each = [&] { shown_before = client.count("MainWindow shown for"); }}});
    const StartTimes& bare_start = starts[0];
    const StartTimes& client_start = starts[1];
    if (!client.await_main_window(shown_before)) throw std::runtime_error{"a restored start showed no main window"};
    std::this_thread::sleep_for(SETTLE);
    const Memory started = memory_of(client.pid());
    client.stop();
    const Memory bare_memory = memory_of(bare->pid());
    const double bare_cpu = processor_share(bare->pid(), SPAN);
    end_bare();
    print({"start_ratio", client_start.painted_ms / bare_start.painted_ms, "x",
           fmt::format("first frame: bare window {:.1f} ms, client with a saved sign-in {:.1f} ms; mapped at {:.1f} "
                       "and {:.1f} ms; medians of {} starts of each, taken in turn, from the spawn, as the X server "
                       "told them",
                       bare_start.painted_ms, client_start.painted_ms, bare_start.mapped_ms, client_start.mapped_ms,
                       STARTS)});
    print({"memory_ratio", ratio(started.peak_kib, bare_memory.peak_kib), "x",
           fmt::format("the start's peak, read {} s after the first frame: bare window {} KiB, client {} KiB "
                       "(resident then {} and {} KiB)",
                       std::chrono::seconds{SETTLE}.count(), bare_memory.peak_kib, started.peak_kib,
                       bare_memory.resident_kib, started.resident_kib)});

    // Connected in full mode, by the auto-connect of the saved choice.
    write_file(home.path / "Zephyn" / "settings.json",
               R"({"autoconnect": true, "last_country": "BR", "last_mode": "full"})");
    // The last step of a full-mode connect, which its commit follows.
    constexpr std::string_view HARDENED = "IPv6 internet kill (full)";
    const std::size_t before = client.count(HARDENED);
    client.start();
    if (!await([&] { return client.count(HARDENED) > before; }, 120s)) {
        throw std::runtime_error{"the auto-connect did not connect"};
    }
    std::this_thread::sleep_for(SETTLE);
    const Memory connected = memory_of(client.pid());
    print({"memory_connected_ratio", ratio(connected.resident_kib, bare_memory.resident_kib), "x",
           fmt::format("resident while connected, {} s after the connect: bare window {} KiB (idle), client {} KiB "
                       "(its peak so far {} KiB)",
                       std::chrono::seconds{SETTLE}.count(), bare_memory.resident_kib, connected.resident_kib,
                       connected.peak_kib)});
    const double visible_cpu = processor_share(client.pid(), SPAN);
    print({"cpu_visible", visible_cpu, "%", fmt::format("bare window {:.2f} %", bare_cpu)});

    close_window(*visible_window("Zephyn"));
    if (!await([] { return !visible_window("Zephyn"); })) throw std::runtime_error{"the window did not hide"};
    std::this_thread::sleep_for(SETTLE);
    const double hidden_cpu = processor_share(client.pid(), SPAN);
    print({"cpu_hidden", hidden_cpu, "%", fmt::format("bare window {:.2f} %", bare_cpu)});
    client.stop();
}

}  // namespace

void desktop_figures() {
    on_client_desktop("desktop", figures_on);
}

}  // namespace zephyn::bench
