#include "sandbox/internet/geoip_service.h"

#include <fmt/format.h>

#include "support/json.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using sandbox::PoolSlot;

/// The configuration of the pool's first slot in the country, its AllowedIPs replaced when `allowed` is given.
std::string config_of(const sandbox::World& world, const std::string& country, const std::string& allowed = {}) {
    for (const PoolSlot& slot : world.functions.slots()) {
        if (slot.country != country) continue;
        if (allowed.empty()) return slot.conf_text;
        return replace_all(slot.conf_text, "AllowedIPs = 0.0.0.0/0, ::/0", "AllowedIPs = " + allowed);
    }
    throw std::invalid_argument{"no slot in " + country};
}

TEST(SandboxGeoIp, TheSiteSeesTheExitOfTheServerTheLookUpLeavesThrough) {
    struct Row {
        std::string name;
        std::function<void(sandbox::World&)> setup;
        Arguments options;
        /// "<ip> <country code> <city>", or the whole body when it is no answer.
        std::string seen;
    };
    const std::string home = "203.0.113.24 BR São Paulo";
    const std::vector<Row> rows{
        {"direct", [](sandbox::World&) {}, {"-4"}, home},
        {"US SOCKS5 server, name resolved there",
         [](sandbox::World&) {},
         {"-4", "--socks5-hostname", "127.<octet>.5.1:1080"},
         "2001:db8:5::15 US Washington"},
        {"DE SOCKS5 server, IPv4",
         [](sandbox::World&) {},
         {"-4", "--socks5", "127.<octet>.3.1:1080"},
         "198.51.100.13 DE Berlin"},
        {"a proxy that leads to no server",
         [](sandbox::World&) {},
         {"--socks5-hostname", "127.0.0.9:1080"},
         "Bad Gateway"},
        {"full tunnel to PT, IPv4",
         [](sandbox::World& world) { world.tunnels.start_tunnel("Zephyn_pt", config_of(world, "PT")); },
         {"-4"},
         "198.51.100.14 PT Lisbon"},
        {"full tunnel to PT, IPv6",
         [](sandbox::World& world) { world.tunnels.start_tunnel("Zephyn_pt", config_of(world, "PT")); },
         {},
         "2001:db8:5::14 PT Lisbon"},
        {"tunnel for IPv4 only, IPv6 asked",
         [](sandbox::World& world) { world.tunnels.start_tunnel("Zephyn_de", config_of(world, "DE", "0.0.0.0/0")); },
         {},
         "198.51.100.13 DE Berlin"},
        {"split tunnel",
         [](sandbox::World& world) { world.tunnels.start_tunnel("Zephyn_de", config_of(world, "DE", "10.0.0.0/8")); },
         {"-4"},
         home},
        {"full tunnel to a dedicated address",
         [](sandbox::World& world) {
             world.functions.add_private_ip("ana", "pt");  // the first: its endpoint is 127.2.0.2
             world.tunnels.start_tunnel("Zephyn_private",
                                        replace_all(config_of(world, "DE"), "127.1.0.3:", "127.2.0.2:"));
         },
         {"-4"},
         "198.51.100.201 PT Lisbon"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        sim.world.functions.add_demo_servers();  // BR, BR, DE, PT, US
        row.setup(sim.world);
        Arguments command{"curl.exe", "-s"};
        for (const std::string& option : row.options) {
            command.push_back(replace_all(option, "<octet>", std::to_string(sim.world.socks5.octet())));
        }
        command.push_back(std::string{GEOIP_URL} + "/json/");

        const ProcessResult result = sim.world.machine.run(command, 10s);

        ASSERT_TRUE(result.succeeded());
        const std::string body = console_text(result.out);
        const std::optional<Json> answer = parse_json(body);
        if (!answer) {
            EXPECT_EQ(body, row.seen);
            continue;
        }
        EXPECT_EQ(fmt::format("{} {} {}", answer->at("ip").get<std::string>(),
                              answer->at("country_code").get<std::string>(), answer->at("city").get<std::string>()),
                  row.seen);
    }
}

}  // namespace
}  // namespace zephyn
