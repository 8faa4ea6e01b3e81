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
    /// What the running service made of its file: the dump's listen port, endpoint, ranges and keep-alive, its
    /// adapter's DNS and its addresses.
    std::string reading(const std::string& name) {
        const std::vector<std::string> dump =
            split_lines(console_text(run({world.tunnels.wg_exe(), "show", name, "dump"}).out));
        const auto service = world.tunnels.service(name);
        if (dump.size() < 2 || !service) return "not running";
        const std::vector<std::string> interface = split(dump[0], "\t");
        const std::vector<std::string> peer = split(dump[1], "\t");
        return fmt::format("listen {}; endpoint {}; allowed {}; keepalive {}; dns [{}]; search [{}]; address [{}]",
                           interface.at(2), peer.at(2), peer.at(3), peer.at(7), join(service->dns_servers, ", "),
                           join(service->dns_search, ", "), join(world.tunnels.handshaken_addresses(), ", "));
    }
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

TEST_F(SandboxTunnels, TunnelNamesAreWhatWireGuardForWindowsAllows) {
    struct Case {
        std::string file;
        bool installed;
    };
    for (const auto& [file, installed] : {
             Case{"Zephyn_br.conf", true},
             Case{"Zephyn_" + std::string(25, 'x') + ".conf", true},
             Case{"Zephyn_" + std::string(26, 'x') + ".conf", false},
             Case{"Zephyn_two words.conf", false},
             Case{"Zephyn_case.Conf", false},
             Case{".conf", false},
             // Windows' device names, in any letter case and before any ".", and a name's first or last ".".
             Case{"CON.conf", false},
             Case{"aux.1.conf", false},
             Case{"LPT9.conf", false},
             Case{"nul.conf", false},
             Case{".hidden.conf", false},
             Case{"trailing..conf", false},
             Case{"COM10.conf", true},
             Case{"auxiliary.conf", true},
             Case{"a.b.conf", true},
         }) {
        // The name is judged from the path before the file is read; Windows would not even make a file called CON.
        const std::string path = path_text(disk.path / to_path(file));
        if (installed) write_file(to_path(path), config());
        const ProcessResult result = run({world.tunnels.wireguard_exe(), "/installtunnelservice", path});
        clock.sleep(Tunnels::START_TIME + 1ms);
        const std::string name = file.substr(0, file.size() - 5);
        EXPECT_EQ(result.exit_code, installed ? 0 : 1) << file;
        EXPECT_EQ(state(name), installed ? std::optional{Tunnels::State::running} : std::nullopt) << file;
        if (!installed) {
            EXPECT_THAT(console_text(result.err), testing::HasSubstr("Tunnel name is not valid")) << file;
        }
    }
}

TEST_F(SandboxTunnels, EachLineIsReadAsWireGuardForWindowsReadsIt) {
    struct Case {
        std::string interface_lines;
        std::string peer_lines;
        std::string endpoint = "127.0.0.1:51820";
        /// Why the service stopped; none where it runs.
        std::string failure;
        /// Where it runs, a part of what it made of the file: see `reading`.
        std::string read;
    };
    for (const Case& row : std::vector<Case>{
             // DNS: what is no address is a search domain, whatever it looks like; a zone belongs to its server.
             {.interface_lines = "DNS = 010.066.066.001\n", .read = "dns []; search [010.066.066.001]"},
             {.interface_lines = "DNS = +10.66.66.1, 1.2.3.4.5\n", .read = "dns []; search [+10.66.66.1, 1.2.3.4.5]"},
             {.interface_lines = "DNS = corp_internal, 10.66.66.1\n",
             .read = "dns [10.66.66.1]; search [corp_internal]"},
             {.interface_lines = "DNS = 10.66. 66.1\n", .read = "dns []; search [10.66. 66.1]"},
             {.interface_lines = "DNS = fe80::1%3, FD42:0::1\n", .read = "dns [fe80::1%3, fd42::1]; search []"},
             {.interface_lines = "DNS = 10.66.66.1,\n", .failure = "Two commas in a row: \"10.66.66.1,\""},
             {.interface_lines = "DNS = # later\n", .failure = "Key must have a value: \"DNS =\""},
             // Numbers as Go's strconv.Atoi reads them: a sign and leading zeros are fine.
             {.interface_lines = "MTU = +1420\nListenPort = 051820\n", .read = "listen 51820;"},
             {.interface_lines = "MTU = 100\n", .failure = "Invalid MTU: \"100\""},
             {.interface_lines = "MTU = 1420.0\n", .failure = "strconv.Atoi: parsing \"1420.0\": invalid syntax"},
             {.interface_lines = "ListenPort = 0x10\n", .failure = "strconv.Atoi: parsing \"0x10\": invalid syntax"},
             {.interface_lines = "ListenPort = 65536\n", .failure = "Invalid port: \"65536\""},
             // Table: off, auto, main, or a routing table's number without a sign.
             {.interface_lines = "Table = off\nTable = main\nTable = 051820\nTable = 4294967295\n", .read = "listen"},
             {.interface_lines = "Table = foo\n", .failure = "strconv.ParseUint: parsing \"foo\": invalid syntax"},
             {.interface_lines = "Table = Auto\n", .failure = "strconv.ParseUint: parsing \"Auto\": invalid syntax"},
             {.interface_lines = "Table = +5\n", .failure = "strconv.ParseUint: parsing \"+5\": invalid syntax"},
             {.interface_lines = "Table = 4294967296\n",
             .failure = "strconv.ParseUint: parsing \"4294967296\": value out of range"},
             // Addresses: a prefix without zone, or a bare address (a zone and all) at its full length.
             {.interface_lines = "Address = fe80::2%3/64, fe80::3%eth0\n",
             .read = "address [127.66.66.2, fe80::2, fe80::3]"},
             {.interface_lines = "Address = 10.66.66.3/33\n", .failure = "Invalid IP address: : \"10.66.66.3/33\""},
             {.interface_lines = "Address = 10.66.66.3/024\n", .failure = "Invalid IP address: : \"10.66.66.3/024\""},
             {.interface_lines = "Address = 010.66.66.3\n", .failure = "Invalid IP address: : \"010.66.66.3\""},
             // Sections: a second [Interface] goes on with the first; no other name is a section.
             {.interface_lines = "[Interface]\nListenPort = 51999\n[INTERFACE]\nAddress = 127.66.66.9\n",
             .read = "listen 51999;"},
             {.interface_lines = "[Tunnel]\n", .failure = "Config key is missing an equals separator: \"[Tunnel]\""},
             {.interface_lines = "Colour = blue\n", .failure = "Invalid key for [Interface] section: \"colour\""},
             {.interface_lines = "PrivateKey = short\n", .failure = "Invalid key: illegal base64 data: \"short\""},
             // Ranges are held masked to their network; a bare address is one host.
             {.peer_lines = "AllowedIPs = 10.66.1.5/24, 10.66.2.7, fd42::5/64, fe80::9%3\n",
             .read = "allowed 127.66.66.0/24,10.66.1.0/24,10.66.2.7/32,fd42::/64,fe80::9/128;"},
             {.peer_lines = "AllowedIPs = 10.1.0.0/0x10\n", .failure = "Invalid IP address: : \"10.1.0.0/0x10\""},
             {.peer_lines = "AllowedIPs = fd42::/129\n", .failure = "Invalid IP address: : \"fd42::/129\""},
             {.peer_lines = "PersistentKeepalive = +025\n", .read = "keepalive 25"},
             // Endpoints: any host without ":" or brackets is a name for the resolver, when the service starts.
             {.endpoint = "127.0.0.1:051820", .read = "endpoint 127.0.0.1:51820;"},
             {.endpoint = "[FE80:0::1%3]:51820", .read = "endpoint [fe80::1%3]:51820;"},
             {.endpoint = "localhost:+51820", .read = "endpoint 127.0.0.1:51820;"},
             {.endpoint = "010.0.0.1:51820", .failure = "Unable to resolve endpoint: 010.0.0.1:51820"},
             {.endpoint = "vpn.invalid:51820", .failure = "Unable to resolve endpoint: vpn.invalid:51820"},
             {.endpoint = "127.0.0.1", .failure = "Missing port from endpoint: \"127.0.0.1\""},
             {.endpoint = "fd42::1:51820", .failure = "Brackets must contain an IPv6 address: \"fd42::1\""},
             {.endpoint = "[10.0.0.1]:51820", .failure = "Brackets must contain an IPv6 address: \"[10.0.0.1]\""},
             {.endpoint = "127.0.0.1:65536", .failure = "Invalid port: \"65536\""},
         }) {
        const std::string text = config(row.interface_lines, row.peer_lines, row.endpoint);
        const std::string what = row.interface_lines + row.peer_lines + row.endpoint;
        const std::string name = fmt::format("Zephyn_{:08x}", std::hash<std::string>{}(what)&0xFFFFFFFFU);
        const std::string path = path_text(disk.path / to_path(name + ".conf"));
        write_file(to_path(path), text);
        ASSERT_TRUE(run({world.tunnels.wireguard_exe(), "/installtunnelservice", path}).succeeded()) << what;
        clock.sleep(Tunnels::START_TIME + 1ms);
        const auto service = world.tunnels.service(name);
        ASSERT_TRUE(service) << what;
        EXPECT_EQ(service->failure, row.failure) << what;
        if (row.failure.empty()) {
            EXPECT_EQ(service->state, Tunnels::State::running) << what;
            EXPECT_THAT(reading(name), testing::HasSubstr(row.read)) << what;
        } else {
            EXPECT_EQ(service->state, Tunnels::State::stopped) << what;
        }
        run({world.tunnels.wireguard_exe(), "/uninstalltunnelservice", name});
    }
}

TEST_F(SandboxTunnels, TheServiceReadsUtf16TextButNotUtf8sByteOrderMark) {
    const std::string text = config("DNS = corp_internal\n");
    const auto utf16 = [&](bool big_endian, bool mark) {
        std::string bytes = mark ? (big_endian ? std::string{"\xFE\xFF"} : std::string{"\xFF\xFE"}) : "";
        for (const char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::string failure;
    };
    for (const auto& [name, bytes, failure] : {
             Case{"le_marked", utf16(false, true), ""},
             Case{"be_marked", utf16(true, true), ""},
             Case{"le_bare", utf16(false, false), ""},
             Case{"be_bare", utf16(true, false), ""},
             // No decoding the service tries removes it, and the first line is then no section.
             Case{"utf8_marked", "\xEF\xBB\xBF" + text, "Line must occur in a section: \"\xEF\xBB\xBF[Interface]\""},
         }) {
        const std::string path = path_text(disk.path / to_path(name + ".conf"));
        write_file(to_path(path), bytes);
        ASSERT_TRUE(run({world.tunnels.wireguard_exe(), "/installtunnelservice", path}).succeeded()) << name;
        clock.sleep(Tunnels::START_TIME + 1ms);
        const auto service = world.tunnels.service(name);
        ASSERT_TRUE(service) << name;
        EXPECT_EQ(service->failure, failure) << name;
        if (failure.empty()) {
            EXPECT_EQ(service->config, text) << name;
            EXPECT_THAT(reading(name), testing::HasSubstr("search [corp_internal]")) << name;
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
