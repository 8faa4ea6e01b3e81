#include "sandbox/machine/tunnels.h"

#include <fmt/format.h>

#include "support/encoding.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using sandbox::Tunnels;

std::string config(std::string_view extra = {}, std::string_view peer_extra = {},
                   std::string_view endpoint = "127.0.0.1:51820") {
    return "[Interface]\nPrivateKey = " + to_base64(random_bytes(32)) + "\nAddress = 127.66.66.2/32\n" +
           std::string{extra} + "[Peer]\nPublicKey = " + to_base64(random_bytes(32)) +
           "\nAllowedIPs = 127.66.66.0/24\nEndpoint = " + std::string{endpoint} + "\nPersistentKeepalive = 25\n" +
           std::string{peer_extra};
}

class SandboxTunnels : public SimulationTest {
protected:
    ProcessResult run(const Arguments& command) { return world.machine.run(command, 10s); }
    std::string wg(const std::string& what) { return console_text(run({world.tunnels.wg_exe(), "show", what}).out); }
    std::optional<Tunnels::State> state(const std::string& name) {
        const auto service = world.tunnels.service(name);
        return service ? std::optional{service->state} : std::nullopt;
    }
};

TEST_F(SandboxTunnels, ServicesComeAndGoLaterThanTheirCommandsReturn) {
    const std::string path = path_text(disk.path / "Zephyn_br.conf");
    write_file(to_path(path), config());
    EXPECT_TRUE(run({world.tunnels.wireguard_exe(), "/installtunnelservice", path}).succeeded());
    EXPECT_EQ(state("Zephyn_br"), Tunnels::State::start_pending);
    EXPECT_EQ(run({world.tunnels.wireguard_exe(), "/installtunnelservice", path}).exit_code, 1);
    clock.sleep(Tunnels::START_TIME + 1ms);
    EXPECT_EQ(state("Zephyn_br"), Tunnels::State::running);
    EXPECT_EQ(trim(wg("interfaces")), "Zephyn_br");

    EXPECT_TRUE(run({"sc.exe", "stop", "WireGuardTunnel$Zephyn_br"}).succeeded());
    EXPECT_EQ(state("Zephyn_br"), Tunnels::State::stop_pending);
    clock.sleep(Tunnels::STOP_TIME + 1ms);
    EXPECT_EQ(state("Zephyn_br"), Tunnels::State::stopped);
    EXPECT_EQ(trim(wg("interfaces")), "");
    EXPECT_TRUE(run({"sc.exe", "delete", "WireGuardTunnel$Zephyn_br"}).succeeded());
    EXPECT_EQ(run({"sc.exe", "query", "WireGuardTunnel$Zephyn_br"}).exit_code, 1060);
}

TEST_F(SandboxTunnels, WireGuardRefusesWhatItCannotRun) {
    struct Case {
        std::string file;
        std::string text;
        std::string failure;
    };
    for (const auto& [file, text, failure] : {
             Case{"Zephyn_" + std::string(26, 'x') + ".conf", config(), ""},
             Case{"Zephyn_two words.conf", config(), ""},
             Case{"Zephyn_colour.conf", config("Colour = blue\n"), "Invalid key for [Interface] section: Colour"},
             Case{"Zephyn_key.conf", "[Interface]\nPrivateKey = short\n", "Invalid PrivateKey"},
             Case{"Zephyn_case.Conf", config(), ""},
             Case{".conf", config(), ""},
             Case{"Zephyn_mtu.conf", config("MTU =\n"), "Key must have a value: MTU"},
             Case{"Zephyn_dns.conf", config("DNS = 10.66.66.1,\n"), "Two commas in a row in DNS"},
             Case{"Zephyn_zeros.conf", config("DNS = 010.066.066.001\n"), "Invalid DNS: 010.066.066.001"},
             Case{"Zephyn_sign.conf", config("DNS = +10.66.66.1\n"), "Invalid DNS: +10.66.66.1"},
             Case{"Zephyn_blank.conf", config("DNS = 10.66. 66.1\n"), "Invalid DNS: 10.66. 66.1"},
             Case{"Zephyn_address.conf", config("Address = 10.66.66.3/33\n"), "Invalid Address: 10.66.66.3/33"},
             Case{"Zephyn_range.conf", config({}, "AllowedIPs = 10.0.0.0/8, 10.1.0.0/0x10\n"),
                  "Invalid AllowedIPs: 10.1.0.0/0x10"},
             Case{"Zephyn_ipv6.conf", config({}, "AllowedIPs = fd42::/129\n"), "Invalid AllowedIPs: fd42::/129"},
             Case{"Zephyn_port.conf", config({}, {}, "127.0.0.1"), "Invalid endpoint: 127.0.0.1"},
             Case{"Zephyn_host.conf", config({}, {}, "010.0.0.1:51820"), "Invalid endpoint: 010.0.0.1:51820"},
             Case{"Zephyn_name.conf", config({}, {}, "vpn.invalid:51820"),
                  "Unable to resolve endpoint: vpn.invalid:51820"},
         }) {
        const std::string path = path_text(disk.path / to_path(file));
        write_file(to_path(path), text);
        const ProcessResult result = run({world.tunnels.wireguard_exe(), "/installtunnelservice", path});
        clock.sleep(Tunnels::START_TIME + 1ms);
        if (failure.empty()) {
            EXPECT_EQ(result.exit_code, 1) << file;
            EXPECT_EQ(world.tunnels.service(file.substr(0, file.size() - 5)), std::nullopt) << file;
        } else {
            const auto service = world.tunnels.service(file.substr(0, file.size() - 5));
            ASSERT_TRUE(service) << file;
            EXPECT_EQ(result.exit_code, 0) << file;
            EXPECT_EQ(service->state, Tunnels::State::stopped) << file;
            EXPECT_EQ(service->failure, failure) << file;
        }
    }
}

TEST_F(SandboxTunnels, TheDumpPrintsTheEndpointAsTheServiceResolvedIt) {
    struct Case {
        std::string_view written;
        std::string_view printed;
    };
    for (const auto& [written, printed] : {
             Case{"localhost:51820", "127.0.0.1:51820"},
             Case{"[FD42:0:0::1]:51820", "[fd42::1]:51820"},
             Case{"127.0.0.9:51820 # comment", "127.0.0.9:51820"},
         }) {
        const std::string name = fmt::format("t{}", written.size());
        world.tunnels.start_tunnel(name, config({}, {}, written));
        const std::string dump = console_text(run({world.tunnels.wg_exe(), "show", name, "dump"}).out);
        EXPECT_EQ(split(split_lines(dump).at(1), "\t").at(2), printed) << written;
    }
}

TEST_F(SandboxTunnels, ScriptsRunOnlyWhereAnAdministratorAllowsThem) {
    for (const bool allowed : {false, true}) {
        world.tunnels.allow_scripts(allowed);
        const std::string path = path_text(disk.path / (allowed ? "Zephyn_on.conf" : "Zephyn_off.conf"));
        write_file(to_path(path), config("PostUp = cmd /c whoami\nPreDown = cmd /c exit\n"));
        EXPECT_TRUE(run({world.tunnels.wireguard_exe(), "/installtunnelservice", path}).succeeded());
        clock.sleep(Tunnels::START_TIME + 1ms);
        EXPECT_EQ(state(allowed ? "Zephyn_on" : "Zephyn_off"), Tunnels::State::running);
    }
    EXPECT_THAT(world.tunnels.scripts_run(), testing::ElementsAre("cmd /c whoami"));
    EXPECT_TRUE(run({world.tunnels.wireguard_exe(), "/uninstalltunnelservice", "Zephyn_on"}).succeeded());
    clock.sleep(Tunnels::STOP_TIME + 1ms);
    EXPECT_THAT(world.tunnels.scripts_run(), testing::ElementsAre("cmd /c whoami", "cmd /c exit"));
}

TEST_F(SandboxTunnels, TheDumpStartsWithThePrivateKeyAndCountsTheHandshake) {
    const std::string text = config();
    world.tunnels.start_tunnel("home", text);
    const std::string dump = console_text(run({world.tunnels.wg_exe(), "show", "home", "dump"}).out);
    const std::vector<std::string> fields = split(split_lines(dump).at(0), "\t");
    EXPECT_THAT(text, testing::HasSubstr("PrivateKey = " + fields.at(0) + "\n"));
    const std::vector<std::string> peer = split(split_lines(dump).at(1), "\t");
    ASSERT_EQ(peer.size(), 8U);
    EXPECT_EQ(peer[2], "127.0.0.1:51820");
    EXPECT_NE(peer[4], "0");
}

}  // namespace
}  // namespace zephyn
