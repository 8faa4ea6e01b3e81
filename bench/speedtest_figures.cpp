// The speed test against the sandbox's throttled server, on simulated time, at the rates and round trips of real
// lines: how far its figures fall from the link's rate, and how many bytes one direction moves. Time is simulated, so
// the figures are the client's own and the same on any computer.
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "bench/figures.h"
#include "config/settings.h"
#include "core/desktop/speed_test.h"
#include "tests/harness/simulation.h"

namespace zephyn::bench {
namespace {

constexpr double MIB = 1 << 20;

struct Run {
    double download_error_pct;
    double upload_error_pct;
    double download_mib;
    double upload_mib;
};

Run run(double rate, Duration round_trip) {
    Simulation simulation;
    sandbox::World& world = simulation.world;
    sandbox::VirtualClock& clock = simulation.clock;
    world.speedtest.set_servers(
        {{.id = "near", .name = "Frankfurt, Germany (Sandbox Net)", .sponsor = "Sandbox Net", .latency = round_trip}});
    world.speedtest.set_rate(rate);
    SpeedTest client{world.internet, clock, std::string{SPEEDTEST_SERVERS_URL}};
    client.choose_best_server();
    const double download = client.measure_download();
    const double download_bytes = static_cast<double>(world.speedtest.bytes_down());
    const double upload = client.measure_upload();
    return {(download - rate) / rate * 100, (upload - rate) / rate * 100, download_bytes / MIB,
            static_cast<double>(world.speedtest.bytes_up()) / MIB};
}

}  // namespace

void speedtest_figures() {
    double worst = 0;
    std::string worst_where;
    double most_mib = 0;
    for (const Duration round_trip : {Duration{18ms}, Duration{150ms}}) {
        for (const double megabits : {2.0, 50.0, 300.0, 1000.0}) {
            const Run result = run(megabits * 1e6, round_trip);
            const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(round_trip).count();
            std::cerr << fmt::format(
                "speedtest {} ms {} Mbit/s: download {:+.1f} % ({:.0f} MiB), upload {:+.1f} % "
                "({:.0f} MiB)\n",
                milliseconds, megabits, result.download_error_pct, result.download_mib, result.upload_error_pct,
                result.upload_mib);
            for (const auto& [error, direction] :
                 {std::pair{result.download_error_pct, "download"}, std::pair{result.upload_error_pct, "upload"}}) {
                if (std::abs(error) > worst) {
                    worst = std::abs(error);
                    worst_where =
                        fmt::format("{} at {} Mbit/s and {} ms, {:+.1f} %", direction, megabits, milliseconds, error);
                }
            }
            most_mib = std::max({most_mib, result.download_mib, result.upload_mib});
        }
    }
    print({"speedtest_error_pct", worst, "%", fmt::format("target 5; the largest was the {}", worst_where)});
    print({"speedtest_bytes_mib", most_mib, "MiB", "the most that one direction of one run moved"});
}

}  // namespace zephyn::bench
