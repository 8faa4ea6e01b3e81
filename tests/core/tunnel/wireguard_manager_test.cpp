#include "core/tunnel/wireguard_manager.h"

#include <fmt/format.h>

#include "core/tunnel/tunnel_names.h"
#include "support/cancel.h"
#include "support/text.h"
#include "tests/core/tunnel/tunnel_rig.h"

namespace zephyn {
namespace {

using sandbox::Tunnels;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

/// What a connect raised, as "kind: message".
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const WireGuardNotInstalled& error) {
        return std::string{"WireGuardNotInstalled: "} + error.what();
    } catch (const TunnelInstallFailed& error) {
        return std::string{"TunnelInstallFailed: "} + error.what();
    } catch (const TunnelDidNotComeUp& error) {
        return std::string{"TunnelDidNotComeUp: "} + error.what();
    } catch (const WireGuardError& error) {
        return std::string{"WireGuardError: "} + error.what();
    } catch (const Cancelled&) {
        return "Cancelled";
    }
    return "";
}

/// Trips the token after so much simulated time.
void stop_after(Duration delay, const std::stop_source& stop, Clock& clock) {
    start_thread("canceller", [delay, stop, &clock] { clock.sleep(delay) && stop.request_stop(); });
}

TEST(Tunnel, ConnectRunsTheTunnelOfTheModeAndLeavesNoKeyOnDisk) {
    struct Case {
        TunnelMode mode;
        std::string_view allowed_ips;
    };
    for (const auto& [mode, allowed_ips] : {
             Case{TunnelMode::split, "AllowedIPs = 127.66.66.0/24, 127.66.66.1/32"},
             Case{TunnelMode::full, "AllowedIPs = 0.0.0.0/0, ::/0"},
         }) {
        TunnelRig rig;
        rig.leave_file("Zephyn_br.conf");
        const WallTime before = rig.clock.wall();

        EXPECT_EQ(rig.manager.connect({.region = "br", .raw_text = slot_text(new_key()), .mode = mode}), "Zephyn_br");

        const auto service = rig.world.tunnels.service("Zephyn_br");
        ASSERT_TRUE(service);
        EXPECT_EQ(service->state, Tunnels::State::running);
        EXPECT_THAT(split_lines(service->config.value_or("")), testing::Contains(allowed_ips));
        EXPECT_THAT(split_lines(service->config.value_or("")), testing::Contains("PersistentKeepalive = 25"));
        EXPECT_THAT(rig.files(), IsEmpty());
        EXPECT_EQ(rig.manager.current_interface(), "Zephyn_br");

        const std::optional<TunnelStatus> status = rig.manager.get_status();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->connected);
        EXPECT_EQ(status->peer_endpoint, "127.0.0.1:51820");
        EXPECT_GE(status->started_at.value_or(WallTime{}), before);
        EXPECT_EQ(rig.manager.get_status("Zephyn_br").value_or(TunnelStatus{}).started_at, status->started_at);

        EXPECT_TRUE(rig.manager.disconnect());
        EXPECT_THAT(rig.services(), IsEmpty());
        EXPECT_FALSE(rig.manager.is_connected());
        EXPECT_FALSE(rig.manager.disconnect());
        EXPECT_EQ(rig.manager.get_status(), std::nullopt);
    }
}

TEST(Tunnel, DisconnectOrFailureAtAnyStageLeavesNothingBehind) {
    const Fault::Kind fail = Fault::Kind::fail;
    const Fault::Kind stall = Fault::Kind::stall;
    struct Case {
        std::string_view stage;
        std::vector<std::pair<std::string, Fault>> faults;
        std::string region = "br";
        std::string peer_lines;
        /// Put first in [Interface].
        std::string interface_lines;
        /// When the token trips, if at all.
        std::optional<Duration> cancel_after;
        std::string failure;
    };
    const std::string install = "/installtunnelservice";
    for (const Case& row : std::vector<Case>{
             {.stage = "disconnect"},
             {.stage = "install refused",
             .faults = {{"wireguard", {.kind = fail, .matching = install}}},
             .failure = "TunnelInstallFailed: wireguard.exe returned 1: injected failure"},
             {.stage = "install fails after making the service",
             .faults = {{"wireguard", {.kind = fail, .matching = install, .after_work = true}}},
             .failure = "TunnelInstallFailed: wireguard.exe returned 1: injected failure"},
             {.stage = "install times out after making the service",
             .faults = {{"wireguard", {.kind = stall, .matching = install, .after_work = true}}},
             .failure = "TunnelInstallFailed: wireguard.exe returned 124: timeout"},
             {.stage = "install says yes and makes nothing",
             .faults = {{"wireguard", {.kind = Fault::Kind::rubbish, .matching = install, .output = ""}}},
             .failure = "TunnelInstallFailed: wireguard.exe accepted the request but the service was not created. "
                        "Check the WireGuard GUI for a conflicting tunnel."},
             {.stage = "configuration that runs a script, where an administrator allows scripts",
             .interface_lines = "PostUp = powershell -c \"Add-LocalGroupMember Administrators guest\"\n",
             .failure = "WireGuardError: The configuration runs a script (PostUp), which this program never installs; "
                        "ask the server's operator for one without it"},
             {.stage = "routing table that WireGuard refuses",
             .interface_lines = "Table = foo # the server's own\n",
             .failure = "WireGuardError: The configuration names a routing table that WireGuard does not take (Table = "
                        "foo): only off, auto, main or a table's number; ask the server's operator for one without it"},
             {.stage = "configuration larger than any real one",
             .peer_lines = std::string(70'000, '\n'),
             .failure =
                  "WireGuardError: The configuration is 70268 bytes, more than the 65536 that any real one needs; "
                  "it is refused"},
             {.stage = "service refuses an unknown key",
             .peer_lines = "Colour = blue\n",
             .failure = "TunnelDidNotComeUp: No handshake within 12s \u2014 server may be unreachable or keys may be "
                        "wrong"},
             {.stage = "server does not answer",
             .faults = {{"handshake", {.kind = fail}}},
             .failure = "TunnelDidNotComeUp: No handshake within 12s \u2014 server may be unreachable or keys may be "
                        "wrong"},
             {.stage = "cancelled while the install hangs",
             .faults = {{"wireguard", {.kind = stall, .matching = install, .after_work = true}}},
             .cancel_after = 3s,
             .failure = "Cancelled"},
             {.stage = "cancelled while waiting for the handshake",
             .faults = {{"handshake", {.kind = fail}}},
             .cancel_after = 5s,
             .failure = "Cancelled"},
         }) {
        TunnelRig rig;
        rig.world.tunnels.allow_scripts(true);
        for (const auto& [target, fault] : row.faults) rig.world.faults.inject(target, fault);
        const std::stop_source stop;
        if (row.cancel_after) stop_after(*row.cancel_after, stop, rig.clock);
        const WireGuardConfig config{.region = row.region,
                                     .raw_text = replace_all(slot_text(new_key(), "127.0.0.1:51820", row.peer_lines),
                                                             "[Interface]\n", "[Interface]\n" + row.interface_lines)};

        const std::string failure = failure_of([&] { rig.manager.connect(config, stop.get_token()); });
        if (row.failure.empty()) rig.manager.disconnect();

        EXPECT_EQ(failure, row.failure) << row.stage;
        EXPECT_THAT(rig.services(), IsEmpty()) << row.stage;
        EXPECT_THAT(rig.files(), IsEmpty()) << row.stage;
        EXPECT_FALSE(rig.manager.is_connected()) << row.stage;
        EXPECT_THAT(rig.world.tunnels.scripts_run(), IsEmpty()) << row.stage;
    }
}

TEST(Tunnel, WhatTheServerWritesIsInstalledInAFormWireGuardTakes) {
    struct Case {
        std::string region;
        std::string dns;
        /// What the service gives the tunnel's adapter: the DNS servers, and the search domains.
        std::vector<std::string> servers;
        std::vector<std::string> search;
    };
    for (const auto& [region, dns, servers, search] : {
             // What Windows reads as no address is a search domain, and stays one: never a server it did not name.
             Case{"br",
                  "DNS = 010.066.066.001, +10.66.66.2, 10.66. 66.3, fd42:42:42::1",
                  {"fd42:42:42::1"},
                  {"010.066.066.001", "+10.66.66.2", "10.66. 66.3"}},
             Case{"br", "DNS = 300.1.1.1, corp_internal", {}, {"300.1.1.1", "corp_internal"}},
             Case{"br", "DNS = 127.66.66.1,, fe80::1%3,", {"127.66.66.1", "fe80::1%3"}, {}},
             Case{"BR S\xC3\xA3o Paulo, the second server of the south", "DNS = 127.66.66.1", {"127.66.66.1"}, {}},
         }) {
        TunnelRig rig;
        const std::string text = replace_all(slot_text(new_key()), "DNS = 127.66.66.1, fd42:42:42::1", dns);
        const std::string name = rig.manager.connect({.region = region, .raw_text = text});
        EXPECT_EQ(name, interface_name_for(region));
        const auto service = rig.world.tunnels.service(name);
        ASSERT_TRUE(service) << region << " " << dns;
        EXPECT_EQ(service->state, Tunnels::State::running);
        EXPECT_EQ(service->dns_servers, servers) << dns;
        EXPECT_EQ(service->dns_search, search) << dns;
        // The same server keeps its name, so that a tunnel that a crash left is recognised and replaced.
        rig.manager.disconnect();
        EXPECT_EQ(rig.manager.connect({.region = region, .raw_text = text}), name);
    }
}

TEST_F(TunnelTest, ATunnelOfAnotherWithOurServerIsLeftAloneAndRefusesTheConnect) {
    world.tunnels.start_tunnel("home", slot_text(new_key(), "127.0.0.1:51820"));
    leave_file("Zephyn_br.conf");

    EXPECT_EQ(failure_of([&] { manager.connect({.region = "br", .raw_text = slot_text(new_key())}); }),
              "TunnelInstallFailed: Conflict: tunnel 'home' is already running with the same private key or endpoint. "
              "Stop it from the WireGuard GUI (or `wireguard.exe /uninstalltunnelservice home`) and try again.");
    ASSERT_THAT(services(), ElementsAre("home"));
    EXPECT_EQ(world.tunnels.service("home")->state, Tunnels::State::running);
    EXPECT_THAT(files(), IsEmpty());
}

TEST_F(TunnelTest, TheServerOfAnotherTunnelIsKnownByItsResolvedAddress) {
    // wg prints the address that the service resolved; a name, a comment or another form of it is the same server.
    world.tunnels.start_tunnel("home", slot_text(new_key(), "localhost:51820"));
    for (const std::string ours : {"127.0.0.1:51820 # main", "localhost:51820", "LOCALHOST:51820"}) {
        EXPECT_THAT(failure_of([&] { manager.connect({.region = "br", .raw_text = slot_text(new_key(), ours)}); }),
                    StartsWith("TunnelInstallFailed: Conflict: tunnel 'home' is already running"))
            << ours;
        ASSERT_THAT(services(), ElementsAre("home"));
    }
    EXPECT_EQ(manager.connect({.region = "br", .raw_text = slot_text(new_key(), "127.0.0.2:51820")}), "Zephyn_br");
}

TEST(Tunnel, OurOwnLeftoverWithTheSameKeyIsReplaced) {
    for (const std::string leftover : {"Trelvik_de", "Zephyn_de"}) {
        TunnelRig rig;
        const std::string key = new_key();
        rig.world.tunnels.start_tunnel(leftover, slot_text(key, "127.0.0.2:51820"));

        EXPECT_EQ(rig.manager.connect({.region = "de", .raw_text = slot_text(key, "127.0.0.3:51820")}), "Zephyn_de");
        ASSERT_THAT(rig.services(), ElementsAre("Zephyn_de"));
        EXPECT_THAT(rig.world.tunnels.service("Zephyn_de")->config.value_or(""), testing::HasSubstr("127.0.0.3:51820"));
    }
}

TEST_F(TunnelTest, ASwitchTakesTheOldTunnelDownAndAFailedOneLeavesNone) {
    manager.connect({.region = "br", .raw_text = slot_text(new_key(), "127.0.0.1:51820")});
    EXPECT_EQ(manager.connect({.region = "de", .raw_text = slot_text(new_key(), "127.0.0.2:51820")}), "Zephyn_de");
    EXPECT_THAT(services(), ElementsAre("Zephyn_de"));

    world.faults.inject("handshake", {.matching = "127.0.0.3"});
    EXPECT_THAT(
        failure_of([&] { manager.connect({.region = "fr", .raw_text = slot_text(new_key(), "127.0.0.3:51820")}); }),
        StartsWith("TunnelDidNotComeUp"));
    EXPECT_THAT(services(), IsEmpty());
    EXPECT_FALSE(manager.is_connected());
}

TEST(Tunnel, WithoutKeepAliveTheProbeThroughTheTunnelBringsTheHandshake) {
    struct Case {
        TunnelMode mode;
        bool comes_up;
    };
    // In full mode host .1 of 0.0.0.0/0 is no server: the probe goes nowhere.
    for (const auto& [mode, comes_up] : {Case{TunnelMode::split, true}, Case{TunnelMode::full, false}}) {
        TunnelRig rig;
        const WireGuardConfig config{.region = "br",
                                     .raw_text = slot_text(new_key(), "127.0.0.1:51820", "PersistentKeepalive = 0\n"),
                                     .mode = mode};
        EXPECT_EQ(failure_of([&] { rig.manager.connect(config); }).empty(), comes_up) << mode_text(mode);
        EXPECT_EQ(rig.manager.is_connected(), comes_up);
    }
}

TEST_F(TunnelTest, StatusIsReadWhileAConnectRuns) {
    const Thread connecting =
        start_thread("connect", [&] { manager.connect({.region = "br", .raw_text = slot_text(new_key())}); });
    std::vector<bool> seen;
    while (connecting.is_alive()) {
        seen.push_back(manager.get_status("Zephyn_br").value_or(TunnelStatus{}).connected);
        EXPECT_FALSE(manager.get_status().has_value() && !manager.is_connected());
        clock.sleep(100ms);
    }
    EXPECT_THAT(seen, testing::Contains(false));
    const std::optional<TunnelStatus> status = manager.get_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->connected);
}

TEST_F(TunnelTest, APingGoesThroughTheTunnelThatHoldsItsAddress) {
    EXPECT_EQ(manager.ping_host("127.66.66.1"), 0);
    manager.connect({.region = "br", .raw_text = slot_text(new_key())});
    EXPECT_EQ(manager.ping_host("127.66.66.1"), 23);
    EXPECT_EQ(manager.ping_host("0.0.0.1"), std::nullopt);
    EXPECT_EQ(manager.ping_host("server.invalid"), std::nullopt);
    world.faults.inject("ping", {.kind = Fault::Kind::stall});
    EXPECT_EQ(manager.ping_host("127.66.66.1", 500), std::nullopt);
}

TEST(Tunnel, AMissingWireGuardProgramIsNamedBeforeAnythingHappens) {
    struct Case {
        bool wireguard;
        bool wg;
        std::string_view message;
    };
    for (const auto& [wireguard, wg, message] : {
             Case{false, false, "wireguard.exe not found at "},
             Case{true, false, "wg.exe not found at "},
         }) {
        TunnelRig rig;
        const WireGuardTools tools{
            wireguard ? rig.world.tunnels.wireguard_exe() : path_text(rig.disk.path / "none.exe"),
            wg ? rig.world.tunnels.wg_exe() : path_text(rig.disk.path / "none.exe")};
        WireGuardManager manager{rig.world.machine, rig.clock, rig.world.folders, tools};
        rig.leave_file("Zephyn_br.conf");

        const std::string failure =
            failure_of([&] { manager.connect({.region = "br", .raw_text = slot_text(new_key())}); });
        EXPECT_EQ(failure,
                  fmt::format("WireGuardNotInstalled: {}{}. Install WireGuard from https://www.wireguard.com/install/",
                              message, path_text(rig.disk.path / "none.exe")));
        EXPECT_THAT(rig.world.machine.history(), IsEmpty());
    }
}

TEST(Tunnel, ProgramsAreLookedForInTheirUsualPlaces) {
    // Where WireGuard's installer puts them, never a folder of PATH.
    const WireGuardTools tools = locate_wireguard_tools();
    EXPECT_EQ(tools.wireguard_exe, R"(C:\Program Files\WireGuard\wireguard.exe)");
    EXPECT_EQ(tools.wg_exe, R"(C:\Program Files\WireGuard\wg.exe)");

    // Given candidates, the first that exists.
    const TempFolder folder;
    const std::string first = path_text(folder.path / "first" / "wg.exe");
    const std::string second = path_text(folder.path / "second" / "wg.exe");
    const std::array<std::string_view, 2> candidates{first, second};
    EXPECT_EQ(find_binary(candidates), first);
    create_folders(folder.path / "second");
    write_file(to_path(second), "");
    EXPECT_EQ(find_binary(candidates), second);
}

}  // namespace
}  // namespace zephyn
