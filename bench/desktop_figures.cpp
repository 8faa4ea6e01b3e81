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

/// Starts to the first frame, each started by `start`, which names its process, and all but the last ended by
/// `stop`. `before_each` runs before each start, outside the time.
StartTimes time_starts(WindowWatch& watch, const std::function<std::int64_t()>& start,
                       const std::function<void()>& stop, const std::function<void()>& before_each) {
    std::vector<double> mapped, painted;
    for (int run = 0; run < STARTS; ++run) {
        if (run > 0) stop();
        before_each();
        watch.reset();
        const auto started = WindowWatch::Clock::now();
        const std::int64_t pid = start();
        const std::optional<WindowWatch::Shown> shown = watch.await_shown(pid, WIDTH, HEIGHT, 60s);
        if (!shown) throw std::runtime_error{fmt::format("no window of {} x {} was drawn", WIDTH, HEIGHT)};
        mapped.push_back(milliseconds(shown->mapped - started));
        painted.push_back(milliseconds(shown->painted - started));
    }
    return {median(mapped), median(painted)};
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

    // The floor.
    std::shared_ptr<ChildProcess> bare;
    const auto end_bare = [&] {
        bare->kill();
        bare->wait(30s);
    };
    const StartTimes bare_start = time_starts(
        watch,
        [&] {
            bare = get_process_runner().spawn(
                {path_text(beside_tests("bare_window")), std::to_string(WIDTH), std::to_string(HEIGHT)}, {});
            return bare->pid();
        },
        end_bare, [] {});
    std::this_thread::sleep_for(SETTLE);
    const Memory bare_memory = memory_of(bare->pid());
    const double bare_cpu = processor_share(bare->pid(), SPAN);
    end_bare();

    // One sign-in, which the later starts restore.
    Client client{home.path};
    client.start();
    if (!await([] { return visible_window("Zephyn").has_value(); })) throw std::runtime_error{"no login screen"};
    type_sign_in(*visible_window("Zephyn"), "demo@zephyn.test", "demo-password");
    if (!client.await_main_window(0)) throw std::runtime_error{"the sign-in did not show the main window"};
    client.stop();

    std::size_t shown_before = 0;
    const StartTimes client_start = time_starts(
        watch,
        [&] {
            client.start();
            return client.pid();
        },
        [&] { client.stop(); }, [&] { shown_before = client.count("MainWindow shown for"); });
    if (!client.await_main_window(shown_before)) throw std::runtime_error{"a restored start showed no main window"};
    std::this_thread::sleep_for(SETTLE);
    const Memory started = memory_of(client.pid());
    client.stop();
    print({"start_ratio", client_start.painted_ms / bare_start.painted_ms, "x",
           fmt::format("first frame: bare window {:.1f} ms, client with a saved sign-in {:.1f} ms; mapped at {:.1f} "
                       "and {:.1f} ms; medians of {} starts, from the spawn, as the X server told them",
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
