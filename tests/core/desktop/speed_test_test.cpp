#include "core/desktop/speed_test.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/settings.h"
#include "core/desktop/speed_test_direction.h"
#include "support/cancel.h"
#include "support/text.h"
#include "support/thread.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Optional;

const std::string LIST{SPEEDTEST_SERVERS_URL};

TEST(SpeedTestList, ReadsEachFormOfServerAddressAndSkipsWhatCannotBeUsed) {
    struct Row {
        std::string server;
        std::string list_url;
        std::optional<std::string> base;
    };
    const std::vector<Row> rows{
        {"https://st.example/speed", "https://list.example/servers.php", "https://st.example/speed/"},
        {"https://st.example/speed/", "https://list.example/servers.php", "https://st.example/speed/"},
        {"//st.example:8080/speed", "https://list.example/servers.php", "https://st.example:8080/speed/"},
        {"//st.example/", "http://list.example/servers.php", "http://st.example/"},
        {"  HTTPS://st.example  ", "https://list.example/servers.php", "HTTPS://st.example/"},
        {"http://st.example/speed", "http://list.example/servers.php", "http://st.example/speed/"},
        {"http://st.example/speed", "https://list.example/servers.php", std::nullopt},
        {"ftp://st.example/", "https://list.example/servers.php", std::nullopt},
        {"st.example/speed", "https://list.example/servers.php", std::nullopt},
        {"/speed", "https://list.example/servers.php", std::nullopt},
        {"https:///speed", "https://list.example/servers.php", std::nullopt},
        {"", "https://list.example/servers.php", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(server_base(row.server, row.list_url), row.base) << row.server;
}

TEST(SpeedTestList, SplitsTheNameAtTheLastCommaWithoutTheBracket) {
    struct Row {
        std::string name;
        std::string place;
        std::optional<std::string> country;
    };
    const std::vector<Row> rows{
        {"Prague, Czech Republic (CESNET)", "Prague", "Czech Republic"},
        {"Washington, DC, United States (Sandbox Net)", "Washington, DC", "United States"},
        {"Tokyo, Japan", "Tokyo", "Japan"},
        {"Nowhere (Lab)", "Nowhere", std::nullopt},
        {"Nowhere,", "Nowhere", std::nullopt},
        {"Frankfurt (Main), Germany", "Frankfurt (Main)", "Germany"},
    };
    for (const Row& row : rows) {
        const auto [place, country] = split_server_name(row.name);
        EXPECT_EQ(place, row.place) << row.name;
        EXPECT_EQ(country, row.country) << row.name;
    }
}

TEST(SpeedTestList, JoinsTheServersPathsBelowItsBaseAndKeepsMissingFieldsMissing) {
    const std::string body = R"json([
        {"name": "Prague, Czech Republic (CESNET)", "server": "//st.example/backend", "dlURL": "garbage.php",
         "ulURL": "/empty.php", "pingURL": "empty.php?x=1", "sponsorName": "CESNET"},
        {"server": "https://other.example", "dlURL": "g", "ulURL": "u", "pingURL": "p"},
        {"name": "Plain http", "server": "http://st.example/", "dlURL": "g", "ulURL": "u", "pingURL": "p"},
        {"name": "No ping", "server": "https://st.example/", "dlURL": "g", "ulURL": "u"},
        {"name": "Numbers", "server": 7, "dlURL": "g", "ulURL": "u", "pingURL": "p"},
        "not a server", null
    ])json";
    const std::vector<SpeedTestServer> servers = parse_server_list(body, "https://list.example/servers.php");
    ASSERT_EQ(servers.size(), 2U);
    EXPECT_EQ(servers[0].sponsor, "CESNET");
    EXPECT_EQ(servers[0].name, "Prague");
    EXPECT_EQ(servers[0].country, "Czech Republic");
    EXPECT_EQ(servers[0].download_url, "https://st.example/backend/garbage.php");
    EXPECT_EQ(servers[0].upload_url, "https://st.example/backend/empty.php");
    EXPECT_EQ(servers[0].ping_url, "https://st.example/backend/empty.php?x=1");
    EXPECT_EQ(servers[1].sponsor, std::nullopt);
    EXPECT_EQ(servers[1].name, std::nullopt);
    EXPECT_EQ(servers[1].country, std::nullopt);
    for (const char* rubbish : {"", "{}", "<html>", R"({"servers": []})"}) {
        EXPECT_THROW(parse_server_list(rubbish, LIST), SpeedTestError) << rubbish;
    }
}

class SpeedTestRun : public SimulationTest {
protected:
    SpeedTestLimits limits{.max_time = 3s, .max_bytes = std::int64_t{64} << 20, .run_time = 12s};
    SpeedTest client{world.internet, clock, LIST, limits};

    void use_servers(const std::vector<sandbox::SpeedTestService::Server>& servers) {
        world.speedtest.set_servers(servers);
    }
};

TEST_F(SpeedTestRun, ChoosesTheFastestServerThatAnswersAndReadsTheLinkWithinTenPercent) {
    use_servers({{.id = "slow", .name = "Lisbon, Portugal (Sandbox Net)", .sponsor = "Far", .latency = 80ms},
                 {.id = "dead", .name = "Oslo, Norway", .sponsor = "Gone", .latency = 1ms, .answers = false},
                 {.id = "near", .name = "Prague, Czech Republic (CESNET)", .sponsor = "CESNET", .latency = 12ms}});
    const SpeedTestServer server = client.choose_best_server();
    EXPECT_EQ(server.sponsor, "CESNET");
    EXPECT_EQ(server.name, "Prague");
    EXPECT_EQ(server.country, "Czech Republic");
    EXPECT_THAT(client.ping_ms(), Optional(testing::DoubleNear(12, 0.5)));

    for (const double rate : {4e6, 40e6, 400e6}) {
        world.speedtest.set_rate(rate);
        EXPECT_NEAR(client.measure_download(), rate, rate * 0.1) << rate;
        EXPECT_NEAR(client.measure_upload(), rate, rate * 0.1) << rate;
    }
    EXPECT_TRUE(world.internet.history("garbage.php").size() > 3);
}

TEST_F(SpeedTestRun, ReadsFastAndDistantLinksWithinFivePercent) {
    // The time to connect and the streams' start are no part of the link's rate, however long the round trip.
    struct Row {
        double rate;
        Duration round_trip;
    };
    for (const Row row : {Row{50e6, 150ms}, Row{300e6, 150ms}, Row{1e9, 18ms}}) {
        SpeedTest defaults{world.internet, clock, LIST};
        use_servers({{.id = "far", .name = "Tokyo, Japan", .latency = row.round_trip}});
        world.speedtest.set_rate(row.rate);
        defaults.choose_best_server();
        const std::string where = fmt::format("{} bit/s, {} ms", row.rate, row.round_trip / 1ms);
        const std::int64_t down_before = world.speedtest.bytes_down();
        const std::int64_t up_before = world.speedtest.bytes_up();
        EXPECT_NEAR(defaults.measure_download(), row.rate, row.rate * 0.05) << where;
        EXPECT_NEAR(defaults.measure_upload(), row.rate, row.rate * 0.05) << where;
        EXPECT_LE(world.speedtest.bytes_down() - down_before, SpeedTestLimits{}.max_bytes) << where;
        EXPECT_LE(world.speedtest.bytes_up() - up_before, SpeedTestLimits{}.max_bytes) << where;
    }
}

TEST_F(SpeedTestRun, AnUploadHasTheLinksRateWhileADownloadStillRuns) {
    // A link carries its rate each way at once. A download that its client gave up runs on at the server until the
    // server notices; the upload after it must not share the link with it.
    world.speedtest.set_rate(40e6);
    const SpeedTestServer server = client.choose_best_server();
    std::stop_source end;
    std::atomic<std::int64_t> received{0};
    const Thread download = start_thread("phantom-download", [&] {
        HttpRequest request{.url = with_query(server.download_url, "ckSize=1024")};
        request.on_received = [&](std::int64_t bytes) { received = bytes; };
        try {
            world.internet.send(request, end.get_token());
        } catch (const Cancelled&) {  // NOLINT(bugprone-empty-catch): it is ended below
        }
    });
    EXPECT_NEAR(client.measure_upload(), 40e6, 40e6 * 0.05);
    end.request_stop();
    ASSERT_TRUE(download.join(clock, 10s));
    EXPECT_GT(received, 0) << "the download was not under way";
}

TEST_F(SpeedTestRun, NeverTakesMoreThanItAskedFor) {
    // A server that ignores "ckSize" would otherwise go on sending, and every byte counts against the quota.
    use_servers({{.id = "greedy", .name = "Oslo, Norway", .latency = 20ms, .honours_size = false}});
    world.speedtest.set_rate(40e6);
    client.choose_best_server();
    EXPECT_NEAR(client.measure_download(), 40e6, 4e6);
    std::int64_t asked = 0;
    for (const HttpRequest& request : world.internet.history("garbage.php")) {
        asked += parse_integer(sandbox::url_parameter(request.url, "ckSize")).value_or(0) << 20;
    }
    EXPECT_GT(world.speedtest.bytes_down(), 0);
    EXPECT_LE(world.speedtest.bytes_down(), asked);
}

TEST_F(SpeedTestRun, EndsTheWholeRunByItsDeadlineWhateverTricklesIn) {
    // The time-out of a request covers each wait for the next bytes; a list that comes a byte a second never meets
    // it, and would hold the run for as long as it trickles.
    const std::size_t list_bytes = world.internet.send({.url = LIST}).body.size();
    world.speedtest.trickle_list(1s);
    const Instant start = clock.now();
    try {
        client.choose_best_server();
        ADD_FAILURE() << "the list never came whole";
    } catch (const SpeedTestError& error) {
        EXPECT_STREQ(error.what(), "The speed test did not finish within 12 s");
    }
    EXPECT_LE(clock.now() - start, limits.run_time + 100ms);

    // A list slow enough to take most of the time leaves the measurements only what remains of it.
    world.speedtest.trickle_list(limits.run_time / 2 / list_bytes);
    world.speedtest.set_rate(1e6);
    const Instant restart = clock.now();
    client.choose_best_server();
    try {
        client.measure_download();
        client.measure_upload();
    } catch (const SpeedTestError& error) {
        EXPECT_THAT(error.what(), HasSubstr("did not finish"));
    }
    EXPECT_LE(clock.now() - restart, limits.run_time + 100ms);
}

TEST_F(SpeedTestRun, StaysWithinItsTimeAndItsBytes) {
    // A fast link spends the bytes before the time is up; a slow one uses up the time.
    world.speedtest.set_rate(10e9);
    client.choose_best_server();
    client.measure_download();
    client.measure_upload();
    EXPECT_LE(world.speedtest.bytes_down(), limits.max_bytes);
    EXPECT_LE(world.speedtest.bytes_up(), limits.max_bytes);

    world.speedtest.set_rate(1e6);
    const Instant start = clock.now();
    EXPECT_NEAR(client.measure_download(), 1e6, 1e5);
    EXPECT_LE(clock.now() - start, limits.max_time + 100ms);
}

TEST_F(SpeedTestRun, FailsWithAClearTextWhenNoServerAnswersOrNoByteMoves) {
    world.internet.set_online(false);
    try {
        client.choose_best_server();
        ADD_FAILURE() << "no list was to be had";
    } catch (const SpeedTestError& error) {
        EXPECT_THAT(error.what(), HasSubstr("list of speed-test servers could not be loaded"));
    }
    world.internet.set_online(true);

    use_servers({{.id = "a", .name = "A, B", .answers = false}, {.id = "b", .name = "C, D", .answers = false}});
    EXPECT_THROW(
        {
            try {
                client.choose_best_server();
            } catch (const SpeedTestError& error) {
                EXPECT_STREQ(error.what(), "No speed-test server answered");
                throw;
            }
        },
        SpeedTestError);

    use_servers({{.id = "a", .name = "A, B"}});
    client.choose_best_server();
    struct Row {
        std::string service;
        Fault fault;
        std::function<double()> measure;
        std::string text;
    };
    const std::vector<Row> rows{
        {"garbage.php", Fault{.kind = Fault::Kind::stall}, [&] { return client.measure_download(); },
         "No data came from the speed-test server in 3 s"},
        {"garbage.php", Fault{.code = 503}, [&] { return client.measure_download(); },
         "No data came from the speed-test server: the server answered 503"},
        {"empty.php", Fault{.kind = Fault::Kind::absent}, [&] { return client.measure_upload(); },
         "No data reached the speed-test server: Connection refused"},
    };
    for (const Row& row : rows) {
        world.faults.inject(row.service, row.fault);
        try {
            row.measure();
            ADD_FAILURE() << row.text;
        } catch (const SpeedTestError& error) {
            EXPECT_EQ(error.what(), row.text);
        }
        world.faults.lift_all();
    }
}

TEST_F(SpeedTestRun, GivesUpAtOnceWhenStopped) {
    client.choose_best_server();
    world.speedtest.set_rate(1e6);
    std::stop_source stop;
    world.faults.inject("garbage.php",
                        Fault{.kind = Fault::Kind::none, .times = 1, .on_hit = [&] { stop.request_stop(); }});
    const Instant start = clock.now();
    EXPECT_THROW(client.measure_download(stop.get_token()), Cancelled);
    EXPECT_LT(clock.now() - start, 1s);
    EXPECT_THROW(client.measure_upload(stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace zephyn
