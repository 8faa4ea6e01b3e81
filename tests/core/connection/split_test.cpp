#include "platform/machine_folder.h"
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

struct SplitConnection : ConnectionTest {
    const std::string browser = program("Edge/msedge.exe");
    const std::string tool = program("Tools/tool.exe");
    const std::vector<std::string> apps{browser, tool};

    std::optional<ControllerEvent> connect_split(const std::string& country = "BR") {
        const std::size_t from = mark();
        controller->connect_via_pool(country, apps, "split");
        return await({"connected", "connect_failed"}, from);
    }
};

// A user's %TEMP% or %LOCALAPPDATA% would let any program of theirs rewrite a file between its write and its read.
TEST_F(SplitConnection, ScriptsAndConfigurationsAreHandedOverOnlyFromTheCheckedMachineFolder) {
    ASSERT_EQ(connect_split()->kind, EventKind::connected) << log.text();
    const std::size_t from = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from));

    const std::vector<fs::path> files = handed_over();
    EXPECT_THAT(files, Contains(testing::Property(&fs::path::extension, fs::path{".conf"})));
    EXPECT_THAT(files, Contains(testing::Property(&fs::path::extension, fs::path{".ps1"})));
    for (const fs::path& file : files) EXPECT_EQ(file.parent_path(), world.folders.MACHINE_DIR) << path_text(file);
    EXPECT_EQ(platform::check_machine_folder(world.folders.MACHINE_DIR), platform::FolderVerdict::safe);
    EXPECT_TRUE(fs::is_empty(world.folders.MACHINE_DIR));
}

TEST_F(SplitConnection, ProgramsStayBlockedUntilTheirPathWorks) {
    std::vector<bool> blocked_as_proxifyre_starts;
    world.faults.inject("proxifyre", {.kind = Fault::Kind::none, .times = 1, .on_hit = [&] {
                                          blocked_as_proxifyre_starts = {blocked(browser), blocked(tool)};
                                      }});
    const auto connected = connect_split();
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump() << log.text();
    EXPECT_THAT(blocked_as_proxifyre_starts, ElementsAre(true, true));
    EXPECT_THAT(steps(),
                ElementsAre("allocating_slot", "installing_tunnel", "configuring_proxifyre", "waiting_for_health"));
    EXPECT_EQ((*last("watchdog_started"))["protected_exes"], 2);

    // The path works: the programs go through ProxiFyre to the line's SOCKS5 server, and are not blocked.
    const std::string endpoint = controller->connected_server()->socks5_endpoint();
    EXPECT_THAT(world.proxifyre.redirects(), Contains(sandbox::ProxiFyreTool::Redirect{browser, endpoint}));
    EXPECT_FALSE(blocked(browser));
    EXPECT_FALSE(blocked(tool));
    const ControllerSnapshot snapshot = controller->snapshot();
    EXPECT_TRUE(snapshot.watchdog_running);
    EXPECT_EQ(snapshot.socks5_proxy, endpoint);

    const std::size_t from = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from));
    EXPECT_THAT(steps("disconnect_step"), Contains("stopping_watchdog"));
    EXPECT_THAT(leftovers(), IsEmpty());
}

// A program of the user's, unelevated, can put programs in a folder of the user's PATH; Windows would run one of
// those for a program started by its bare name that the system's folders lack (.NET is not on a stock Windows). The
// client names each program by its path in a folder that only administrators can write.
TEST_F(SplitConnection, NoProgramThatTheUserPlantedRunsAndEachIsInAnAdministratorsFolder) {
    world.machine.uninstall("dotnet");
    std::atomic<int> planted_runs{0};
    for (const std::string name : {"dotnet", "wg", "wireguard", "powershell", "cmd", "curl", "sc", "schtasks",
                                   "tasklist", "taskkill", "ipconfig", "ping", "attrib"}) {
        const std::string path = windows_path::join(sandbox::Machine::WINDOWS_APPS, name + ".exe");
        ASSERT_TRUE(world.machine.plant(path, [&](sandbox::Process&) { return ++planted_runs, 0; }));
    }
    const auto connected = connect_split();
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump() << log.text();
    const std::size_t from = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from));

    EXPECT_EQ(planted_runs, 0);
    for (const Arguments& command : world.machine.history()) {
        // ProxiFyre lies beside the program; WireGuard's two are handed in where this machine's disk has them
        // (their default is Program Files: see Tunnel.ProgramsAreLookedForInTheirUsualPlaces).
        if (windows_path::file_name(command.at(0)) == "ProxiFyre.exe" || command[0] == world.tunnels.wireguard_exe() ||
            command[0] == world.tunnels.wg_exe()) {
            continue;
        }
        const bool absolute = command[0].size() > 2 && command[0][1] == ':' && command[0][2] == '\\';
        EXPECT_TRUE(absolute && !sandbox::Machine::users_may_write(command[0])) << command[0];
    }
}

// Whatever the line's kind, a split connect blocks the main browsers at once, beside the tunnel's install: a tunnel
// that never answers keeps them blocked while the connect waits for it, rather than letting them out meanwhile.
TEST_F(SplitConnection, EveryKindOfConnectBlocksTheBrowsersWhileItWaitsForTheTunnel) {
    const fs::path folder = world.folders.BASE_DIR / "wg_configs";
    create_folders(folder);
    write_file(folder / "Home.conf", world.functions.slots().at(0).conf_text);
    const std::string private_conf = world.functions.slots().at(1).conf_text;
    const std::vector<std::pair<std::string, std::function<void()>>> kinds{
        {"pool", [&] { controller->connect_via_pool("BR", apps, "split"); }},
        {"private IP", [&] { controller->connect_with_conf(private_conf, "split", "BR", "Private IP", apps); }},
        {"file", [&] { controller->connect("Home", apps, "split"); }},
    };
    world.faults.inject("handshake", {});
    for (const auto& [kind, connect] : kinds) {
        SCOPED_TRACE(kind);
        const std::size_t from = mark();
        connect();
        pass(6s);
        EXPECT_TRUE(blocked(browser)) << log.text();
        const auto failed = await({"connected", "connect_failed"}, from);
        ASSERT_EQ(failed->kind, EventKind::connect_failed) << log.text();
        pass(5s);
        EXPECT_THAT(leftovers(), IsEmpty());
    }
}

TEST_F(SplitConnection, AnUnreachableServerFailsTheConnectAndLeavesNothing) {
    world.faults.inject("socks5", {});
    const auto failed = connect_split();
    ASSERT_EQ(failed->kind, EventKind::connect_failed);
    EXPECT_EQ((*failed)["reason"], "SOCKS5 endpoint " + world.socks5.host(1) + ":1080 not reachable within 15s");
    pass(10s);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(SplitConnection, WithoutProxiFyreTheHealthGateFails) {
    // The SOCKS5 server answers, but nothing carries the programs to it.
    world.faults.inject("proxifyre", {});
    const auto failed = connect_split();
    ASSERT_EQ(failed->kind, EventKind::connect_failed);
    EXPECT_THAT((*failed)["reason"].get<std::string>(), testing::StartsWith("SOCKS5 endpoint "));
    pass(10s);
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(SplitConnection, ALostPathDegradesAndItsReturnRestores) {
    ASSERT_EQ(connect_split()->kind, EventKind::connected);
    world.faults.inject("socks5", {});
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::DEGRADED; }, 30s));
    EXPECT_TRUE(blocked(browser));
    EXPECT_TRUE(blocked(tool));
    EXPECT_THAT(kinds("watchdog"), Contains("connection_lost"));

    world.faults.lift("socks5");
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 60s));
    EXPECT_FALSE(blocked(browser));
    EXPECT_THAT(kinds("watchdog"), Contains("connection_restored"));
    EXPECT_FALSE(controller->snapshot().reconnecting);
}

TEST_F(SplitConnection, PoolSwitchKeepsTheProgramsBlockedUntilTheNewLineWorks) {
    ASSERT_EQ(connect_split("BR")->kind, EventKind::connected);
    const auto old_slot = held_slots().at(0).slot_id;

    std::vector<bool> blocked_as_new_tunnel_installs;
    world.faults.inject("wireguard", {.kind = Fault::Kind::none, .matching = "/installtunnelservice", .on_hit = [&] {
                                          blocked_as_new_tunnel_installs = {blocked(browser), blocked(tool)};
                                      }});
    const std::size_t from = mark();
    controller->switch_via_pool("US");
    const auto switched = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(switched->kind, EventKind::switched) << switched->to_json().dump();
    EXPECT_THAT(blocked_as_new_tunnel_installs, ElementsAre(true, true));
    EXPECT_EQ((*switched)["country"], "US");
    EXPECT_EQ((*last("slot_released"))["slot_id"], old_slot);
    ASSERT_THAT(held_slots(), testing::SizeIs(1));
    EXPECT_NE(held_slots()[0].slot_id, old_slot);
    EXPECT_EQ(controller->state(), ConnectionState::CONNECTED);
    EXPECT_FALSE(blocked(browser));
    EXPECT_EQ(world.proxifyre.redirects().back().endpoint, controller->connected_server()->socks5_endpoint());
}

TEST_F(SplitConnection, ARefusedSwitchReturnsToTheOldLine) {
    ASSERT_EQ(connect_split("BR")->kind, EventKind::connected);
    const std::size_t from = mark();
    controller->switch_via_pool("XX", std::vector<std::string>{tool});
    const auto failed = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
    EXPECT_EQ((*failed)["reason"], "allocate failed: No slots available in XX");
    EXPECT_EQ(controller->state(), ConnectionState::CONNECTED);
    EXPECT_FALSE(blocked(browser));
    // The old line goes on with its old list.
    const std::size_t again = mark();
    controller->switch_via_pool("US");
    ASSERT_EQ(await({"switched", "switch_failed"}, again)->kind, EventKind::switched);
    EXPECT_THAT(world.proxifyre.redirects(),
                Contains(sandbox::ProxiFyreTool::Redirect{browser, controller->connected_server()->socks5_endpoint()}));
}

TEST_F(SplitConnection, ASwitchWhoseNewTunnelFailsStaysArmed) {
    ASSERT_EQ(connect_split("BR")->kind, EventKind::connected);
    world.faults.inject("wireguard", {.matching = "/installtunnelservice"});
    const std::size_t from = mark();
    controller->switch_via_pool("US");
    const auto failed = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
    EXPECT_THAT((*failed)["reason"].get<std::string>(), testing::EndsWith(" (kill switch stays armed)"));
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_TRUE(blocked(browser));
    EXPECT_TRUE(blocked(tool));
    EXPECT_THAT(services(), IsEmpty());
}

}  // namespace
}  // namespace zephyn

namespace zephyn {
namespace {

TEST_F(SplitConnection, ASwitchWhoseNewPathIsLateComesBackWhenItWorks) {
    ASSERT_EQ(connect_split("BR")->kind, EventKind::connected);
    const std::string new_host = world.socks5.host(2);
    world.faults.inject("socks5", {.matching = new_host});
    const std::size_t from = mark();
    controller->switch_via_pool("US");
    const auto failed = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
    EXPECT_EQ((*failed)["reason"], "SOCKS5 not reachable on new server (kill switch stays armed)");
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_TRUE(blocked(browser));

    world.faults.lift("socks5");
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 30s));
    EXPECT_FALSE(blocked(browser));
    // The new slot's heartbeat runs, so it outlives the backend's time-out.
    const auto slot = slots->current_slot();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->country(), "US");
    pass(sandbox::SlotPool::SLOT_TTL + 30s);
    EXPECT_THAT(held_slots(), testing::Contains(testing::Field(&sandbox::PoolSlot::slot_id, slot->slot_id())));
}

TEST_F(ConnectionTest, ASwitchThatCannotArmStaysOnTheOldLine) {
    std::size_t from = mark();
    controller->connect_via_pool("BR", std::nullopt, "full");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
    const auto services_before = services();

    world.faults.inject("Set-NetFirewallRule", {});
    from = mark();
    controller->switch_via_pool("US");
    const auto failed = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
    EXPECT_EQ((*failed)["reason"], "could not arm kill switch");
    // The refused arm may have switched the rules on: the old line is released once they are switched off.
    world.faults.lift_all();
    EXPECT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; },
                           ProxiFyreWatchdog::POLL_INTERVAL_S + 5s));
    EXPECT_EQ(services(), services_before);
    EXPECT_THAT(held_slots(), testing::SizeIs(1));
    EXPECT_EQ(ks.switched(RuleFamily::full), Switched::off);
}

}  // namespace
}  // namespace zephyn
