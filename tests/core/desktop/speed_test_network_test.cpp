// The speed test as the built executable runs it: the system's HTTP client against the sandbox's server process on
// loopback, on real time and within its own limits, where the server's link is throttled to 50 Mbit/s.
#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "core/desktop/speed_test.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

constexpr double RATE = 50e6;

// A figure above the link's rate is always a fault of the measurement. One below it may also be this computer's: on a
// machine busy with other work the client itself can fall behind the link for a while. So a low figure is taken again,
// up to three times; a measurement that reads low for a reason of its own reads low each time.
double measured(SpeedTest& client, double (SpeedTest::*measure)(std::stop_token), const char* name) {
    double best = 0;
    for (int attempt = 1; attempt <= 3 && best < RATE * 0.9; ++attempt) {
        const double figure = (client.*measure)({});
        testing::Test::RecordProperty(fmt::format("{}_bps_{}", name, attempt), std::to_string(figure));
        EXPECT_LE(figure, RATE * 1.1) << name;
        best = std::max(best, figure);
    }
    return best;
}

TEST(SpeedTestOverLoopback, ReadsTheServersLinkWithinTenPercent) {
    const SandboxServerProcess server;
    ASSERT_TRUE(server.listening());
    SpeedTest client{get_http_client(), get_clock(), server.url("/speedtest/servers")};
    const SpeedTestServer chosen = client.choose_best_server();
    EXPECT_EQ(chosen.name, "Frankfurt");
    // The server answers a ping after 18 ms. The figure holds that wait and this computer's own time for a request,
    // which on a busy machine, or under Wine, can be tens of milliseconds more; it never holds a time-out.
    EXPECT_THAT(client.ping_ms(), testing::Optional(testing::AllOf(testing::Ge(17), testing::Le(120))));
    EXPECT_NEAR(measured(client, &SpeedTest::measure_download, "download"), RATE, RATE * 0.1);
    EXPECT_NEAR(measured(client, &SpeedTest::measure_upload, "upload"), RATE, RATE * 0.1);
}

}  // namespace
}  // namespace zephyn
