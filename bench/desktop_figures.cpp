// The built executable as a user meets it, on a desktop of its own with a tray host, against the sandbox's server:
// how long a start with a saved sign-in takes to show the main window, how much memory it holds while connected, and
// how much processor it takes while it shows the Connection tab and while it waits in the tray. The floor is a bare Qt
// window, measured the same way.
#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "bench/client.h"
#include "bench/figures.h"
#include "config/processes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/desktop.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int STARTS = 5;
constexpr auto SPAN = 10s;

/// Starts to a visible window, in milliseconds, and the last start's process left running.
double start_ms(const std::function<std::shared_ptr<ChildProcess>()>& start, const std::function<bool()>& shown,
                std::shared_ptr<ChildProcess>& last) {
    std::vector<double> samples;
    for (int run = 0; run < STARTS; ++run) {
        if (last) {
            last->kill();
            last->wait(30s);
        }
        const auto started = Clock::now();
        last = start();
        if (!await(shown)) throw std::runtime_error{"no window was shown"};
        samples.push_back(milliseconds(Clock::now() - started));
    }
    return median(samples);
}

}  // namespace

void desktop_figures() {
    const ClientDesktop place;
    const TempFolder& home = place.home;

    // The floor.
    std::shared_ptr<ChildProcess> bare;
    const double bare_ms =
        start_ms([] { return get_process_runner().spawn({path_text(beside_tests("bare_window"))}, {}); },
                 [] { return visible_window("bare").has_value(); }, bare);
    std::this_thread::sleep_for(2s);
    const double bare_cpu = processor_share(bare->pid(), SPAN);
    const std::int64_t bare_kib = peak_memory_kib(bare->pid());
    bare->kill();

    // One sign-in, which the later starts restore.
    Client client{home.path};
    client.start();
    if (!await([] { return visible_window("Zephyn").has_value(); })) throw std::runtime_error{"no login screen"};
    type_sign_in(*visible_window("Zephyn"), "demo@zephyn.test", "demo-password");
    if (!client.await_main_window(0)) throw std::runtime_error{"the sign-in did not show the main window"};
    client.stop();

    std::vector<double> samples;
    for (int run = 0; run < STARTS; ++run) {
        const std::size_t before = client.count("MainWindow shown for");
        const auto started = Clock::now();
        client.start();
        if (!client.await_main_window(before)) throw std::runtime_error{"a restored start showed no main window"};
        samples.push_back(milliseconds(Clock::now() - started));
        client.stop();
    }
    const double client_ms = median(samples);
    print({"start_ratio", client_ms / bare_ms, "x",
           fmt::format("bare window {:.0f} ms, client with a saved sign-in {:.0f} ms", bare_ms, client_ms)});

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
    std::this_thread::sleep_for(3s);
    const double visible_cpu = processor_share(client.pid(), SPAN);
    const std::int64_t client_kib = peak_memory_kib(client.pid());
    print({"memory_ratio", static_cast<double>(client_kib) / static_cast<double>(bare_kib), "x",
           fmt::format("bare window {} KiB, client connected {} KiB at its peak", bare_kib, client_kib)});
    print({"cpu_visible", visible_cpu, "%", fmt::format("bare window {:.2f} %", bare_cpu)});

    close_window(*visible_window("Zephyn"));
    if (!await([] { return !visible_window("Zephyn"); })) throw std::runtime_error{"the window did not hide"};
    std::this_thread::sleep_for(3s);
    const double hidden_cpu = processor_share(client.pid(), SPAN);
    print({"cpu_hidden", hidden_cpu, "%", fmt::format("bare window {:.2f} %", bare_cpu)});
    client.stop();
}

}  // namespace zephyn::bench
