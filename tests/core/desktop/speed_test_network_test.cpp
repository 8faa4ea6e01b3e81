// The speed test as the built executable runs it: the system's HTTP client against the sandbox's server process on
// loopback, on real time and within its own limits, where the server's link is throttled to 50 Mbit/s.
#include <gmock/gmock.h>

#include "core/desktop/speed_test.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

TEST(SpeedTestOverLoopback, ReadsTheServersLinkWithinTenPercent) {
    const SandboxServerProcess server;
    SpeedTest client{get_http_client(), get_clock(), server.url("/speedtest/servers")};
    std::optional<SpeedTestServer> chosen;
    for (int attempt = 0; !chosen; ++attempt) {
        try {
            chosen = client.choose_best_server();
        } catch (const SpeedTestError&) {
            // Until the server listens.
            if (attempt == 100) throw;
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(chosen->name, "Frankfurt");
    EXPECT_THAT(client.ping_ms(), testing::Optional(testing::DoubleNear(18, 15)));
    constexpr double RATE = 50e6;
    const double download = client.measure_download();
    const double upload = client.measure_upload();
    RecordProperty("download_bps", std::to_string(download));
    RecordProperty("upload_bps", std::to_string(upload));
    EXPECT_NEAR(download, RATE, RATE * 0.1);
    EXPECT_NEAR(upload, RATE, RATE * 0.1);
}

}  // namespace
}  // namespace zephyn
