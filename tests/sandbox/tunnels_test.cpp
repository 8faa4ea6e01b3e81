#include "sandbox/machine/tunnels.h"

#include "support/encoding.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using sandbox::Tunnels;

std::string config(std::string_view extra = {}) {
    return "[Interface]\nPrivateKey = " + to_base64(random_bytes(32)) + "\nAddress = 127.66.66.2/32\n" +
           std::string{extra} + "[Peer]\nPublicKey = " + to_base64(random_bytes(32)) +
           "\nAllowedIPs = 127.66.66.0/24\nEndpoint = 127.0.0.1:51820\nPersistentKeepalive = 25\n";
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
            EXPECT_EQ(service->state, Tunnels::State::stopped) << file;
            EXPECT_EQ(service->failure, failure) << file;
        }
    }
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
