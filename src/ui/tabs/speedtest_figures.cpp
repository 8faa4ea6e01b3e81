#include "ui/tabs/speedtest_figures.h"

#include <fmt/format.h>

namespace zephyn::speedtest {

std::string format_mbps(double bits_per_second) {
    const double mbps = bits_per_second / 1e6;
    if (mbps >= 100) return fmt::format("{:.0f}", mbps);
    if (mbps >= 10) return fmt::format("{:.1f}", mbps);
    return fmt::format("{:.2f}", mbps);
}

std::string format_ping(std::optional<double> milliseconds) {
    // fmt rounds an exact half to the even neighbour.
    return fmt::format("{:.0f}", milliseconds.value_or(0));
}

std::string server_label(const SpeedTestServer& server) {
    return fmt::format("{} \u00B7 {}, {}", server.sponsor.value_or("?"), server.name.value_or("?"),
                       server.country.value_or("?"));
}

}  // namespace zephyn::speedtest
