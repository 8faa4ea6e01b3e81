#include "core/desktop/geoip.h"

#include <gmock/gmock.h>

#include "platform/programs.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

const std::string CURL = platform::system_program("curl.exe");

using Asker = sandbox::GeoIpService::Asker;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* PROXY = "127.0.0.5:1080";

std::string answer(const std::string& ip) {
    return sandbox::GeoIpService::answer_for(ip, 50.1, 8.6, "Germany", "de", "Frankfurt");
}

std::vector<Arguments> curl_runs(const Simulation& sim) {
    return sim.world.machine.history("curl");
}

class GeoIp : public SimulationTest {};

TEST_F(GeoIp, DirectLookUpAsksOnceAndReadsTheAnswer) {
    world.geoip.answer(Asker::home, answer("2001:db8::1"));

    const std::optional<GeoIpResult> result = lookup_ip(world.machine);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->ip, "2001:db8::1");  // an IPv6 address is not asked again without a proxy
    EXPECT_DOUBLE_EQ(result->latitude, 50.1);
    EXPECT_DOUBLE_EQ(result->longitude, 8.6);
    EXPECT_EQ(result->country, "Germany");
    EXPECT_EQ(result->country_code, "DE");
    EXPECT_EQ(result->city, "Frankfurt");
    EXPECT_THAT(curl_runs(*this), ElementsAre(Arguments{CURL, "-q", "-s", "-4", "--max-time", "6", geoip_address()}));
}

TEST_F(GeoIp, AnEmptyProxyIsADirectLookUp) {
    ASSERT_TRUE(lookup_ip(world.machine, std::string{}));
    EXPECT_THAT(curl_runs(*this), ElementsAre(Arguments{CURL, "-q", "-s", "-4", "--max-time", "6", geoip_address()}));
}

TEST(GeoIpThroughProxy, AnIpv6ExitIsAskedOnceMoreByItsIpv4Address) {
    struct Row {
        std::string name;
        std::string by_name_answer;
        std::string ipv4_answer;
        std::string expected_ip;  // empty for none
        std::size_t runs;
    };
    const std::vector<Row> rows{
        {"IPv4 at once", answer("198.51.100.7"), answer("198.51.100.99"), "198.51.100.7", 1},
        {"IPv6, then IPv4", answer("2001:db8::7"), answer("198.51.100.7"), "198.51.100.7", 2},
        {"IPv6, then IPv6", answer("2001:db8::7"), answer("2001:db8::8"), "2001:db8::7", 2},
        {"IPv6, then a failure", answer("2001:db8::7"), "not json", "2001:db8::7", 2},
        {"a failure first", "{}", answer("198.51.100.7"), "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        sim.world.geoip.answer(Asker::exit_ipv6, row.by_name_answer);
        sim.world.geoip.answer(Asker::exit_ipv4, row.ipv4_answer);

        const std::optional<GeoIpResult> result = lookup_ip(sim.world.machine, PROXY, 3);

        EXPECT_EQ(result ? result->ip : "", row.expected_ip);
        const std::vector<Arguments> runs = curl_runs(sim);
        ASSERT_EQ(runs.size(), row.runs);
        EXPECT_EQ(runs[0],
                  (Arguments{CURL, "-q", "-s", "-4", "--max-time", "3", "--socks5-hostname", PROXY, geoip_address()}));
        if (row.runs == 2) {
            EXPECT_EQ(runs[1],
                      (Arguments{CURL, "-q", "-s", "-4", "--max-time", "3", "--socks5", PROXY, geoip_address()}));
        }
    }
}

TEST(GeoIpAnswer, OnlyAnObjectWithAFinitePositionGivesAResult) {
    struct Row {
        std::string body;
        std::optional<double> latitude;  // none for no result
        std::string log;                 // empty for no line
    };
    const std::vector<Row> rows{
        {R"({"ip": "1.2.3.4", "latitude": "-23.5", "longitude": 0})", -23.5, ""},
        {R"({"ip": "1.2.3.4", "latitude": 0, "longitude": 0, "error": false})", 0.0, ""},
        {R"({"ip": "1.2.3.4", "longitude": 1})", {}, ""},
        {R"({"latitude": null, "longitude": 1})", {}, ""},
        {R"({"latitude": "north", "longitude": 1})", {}, ""},
        {R"({"latitude": [1], "longitude": 1})", {}, ""},
        {R"({"latitude": true, "longitude": 1})", {}, ""},
        {R"({"latitude": "1e999", "longitude": 1})", {}, ""},
        {R"([{"latitude": 1, "longitude": 1}])", {}, ""},
        {"42", {}, ""},
        {R"("text")", {}, ""},
        {R"({"error": true, "reason": "RateLimited", "latitude": 1, "longitude": 1})",
         {},
         "WARNING | core.geoip | geoip: API error: RateLimited"},
        // The service's words cannot start a line of the log.
        {R"({"error": true, "reason": "slow\r\nERROR   | core.app | forged\u2028"})",
         {},
         R"(WARNING | core.geoip | geoip: API error: slow\r\nERROR   | core.app | forged\u2028)"},
        {R"({"latitude": 1e999, "longitude": 1})",
         {},
         R"(DEBUG   | core.geoip | geoip: invalid JSON response: '{"latitude": 1e999, "longitude": 1}')"},
        {"<html>busy\n</html>", {}, R"(DEBUG   | core.geoip | geoip: invalid JSON response: '<html>busy\n</html>')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        Simulation sim;
        sim.world.geoip.answer(Asker::home, row.body);

        const std::optional<GeoIpResult> result = lookup_ip(sim.world.machine);

        EXPECT_EQ(result ? std::optional{result->latitude} : std::nullopt, row.latitude);
        if (row.log.empty()) {
            EXPECT_THAT(sim.log.text(), Not(HasSubstr("core.geoip")));
        } else {
            EXPECT_THAT(sim.log.text(), HasSubstr(row.log));
        }
    }
}

TEST_F(GeoIp, MissingTextsAreEmpty) {
    world.geoip.answer(Asker::home, R"({"latitude": 1, "longitude": 2})");
    const std::optional<GeoIpResult> result = lookup_ip(world.machine);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ip + result->country + result->country_code + result->city, "");
}

TEST(GeoIpCurl, EveryFailureOfTheRunGivesNothing) {
    struct Row {
        std::string name;
        std::function<void(sandbox::World&)> arrange;
        std::string log;
    };
    const std::vector<Row> rows{
        {"curl missing", [](sandbox::World& world) { world.machine.uninstall("curl"); },
         "ERROR   | core.geoip | geoip: curl invocation failed"},
        {"child overruns", [](sandbox::World& world) { world.faults.inject("curl", {.kind = Fault::Kind::stall}); },
         "ERROR   | core.geoip | geoip: curl invocation failed"},
        {"offline", [](sandbox::World& world) { world.internet.set_online(false); },
         "DEBUG   | core.geoip | geoip: curl rc=7 stderr=''"},
        {"time-out", [](sandbox::World& world) { world.faults.inject("curl", {.code = 28, .output = "slow\r\n"}); },
         R"(DEBUG   | core.geoip | geoip: curl rc=28 stderr='slow\r\n')"},
        {"empty body", [](sandbox::World& world) { world.geoip.answer(Asker::exit_ipv6, ""); },
         "DEBUG   | core.geoip | geoip: curl rc=0 stderr=''"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        row.arrange(sim.world);

        EXPECT_FALSE(lookup_ip(sim.world.machine, PROXY));
        EXPECT_THAT(sim.log.text(), HasSubstr(row.log));
    }
}

TEST_F(GeoIp, TheChildIsEndedTwoSecondsAfterCurlsOwnLimit) {
    world.faults.inject("curl", {.kind = Fault::Kind::stall});
    const Instant start = clock.now();
    EXPECT_FALSE(lookup_ip(world.machine, {}, 3));
    EXPECT_EQ(clock.now() - start, 5s);
    EXPECT_THAT(world.machine.processes("curl"), IsEmpty());
}

}  // namespace
}  // namespace zephyn
