#include <fmt/format.h>

#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(ConnectionTest, RefusedRequestsAreIgnoredAndChangeNothing) {
    const auto no_slots = std::make_shared<AppController>(ControllerParts{world.machine, clock, wg, ks, world.folders});
    std::vector<std::string> reasons;
    no_slots->set_event_callback([&](const ControllerEvent& event) {
        // Asking for a snapshot from the receiver of "ignored" must not wait for ever.
        EXPECT_EQ(no_slots->snapshot().state, ConnectionState::DISCONNECTED);
        reasons.push_back(event["reason"].get<std::string>());
    });
    no_slots->connect_via_pool("BR");
    no_slots->switch_via_pool("BR");
    no_slots->connect_with_conf("");
    no_slots->switch_server("BR1");
    EXPECT_THAT(reasons, ElementsAre("slot_manager not configured", "slot_manager not configured", "empty private conf",
                                     "cannot switch from disconnected"));

    const std::size_t from = mark();
    controller->connect_via_pool("BR", std::nullopt, "full");
    controller->connect_via_pool("US", std::nullopt, "full");
    controller->connect_with_conf("[Interface]\n");
    controller->switch_via_pool("US");
    ASSERT_TRUE(await({"connected"}, from));
    const auto all = all_events();
    std::vector<std::string> refused;
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].kind == EventKind::ignored) refused.push_back(all[i]["reason"].get<std::string>());
    }
    EXPECT_THAT(refused, ElementsAre("already in state connecting", "already in state connecting",
                                     "cannot switch from connecting"));
    EXPECT_THAT(held_slots(), testing::SizeIs(1));
}

TEST_F(ConnectionTest, AModeThatIsNeitherSplitNorFullIsRefusedBeforeAnythingStarts) {
    const std::size_t from = mark();
    controller->connect_via_pool("BR", std::nullopt, "Full");
    controller->connect("BR1", std::nullopt, "");
    controller->connect_with_conf("[Interface]\n", "split ");
    std::vector<std::string> refused;
    for (const ControllerEvent& event : all_events()) {
        EXPECT_EQ(event.kind, EventKind::ignored);
        refused.push_back(event["reason"].get<std::string>());
    }
    EXPECT_THAT(refused, ElementsAre("unknown mode 'Full'", "unknown mode ''", "unknown mode 'split '"));
    EXPECT_EQ(mark(), from + 3);
    EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
    EXPECT_THAT(held_slots(), IsEmpty());
}

TEST_F(ConnectionTest, FullModeConnectBlocksIpv6AndDisconnectLeavesNothing) {
    std::size_t from = mark();
    controller->connect_via_pool("br", std::nullopt, "full");
    const auto connected = await({"connected", "connect_failed"}, from);
    ASSERT_TRUE(connected);
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump();
    EXPECT_THAT(steps(), ElementsAre("allocating_slot", "installing_tunnel"));
    EXPECT_EQ((*connected)["mode"], "full");
    EXPECT_EQ((*connected)["country"], "BR");
    EXPECT_EQ((*connected)["region"], "BR1-1");

    const ControllerSnapshot snapshot = controller->snapshot();
    EXPECT_EQ(snapshot.state, ConnectionState::CONNECTED);
    EXPECT_EQ(snapshot.server, "BR1-1");
    EXPECT_EQ(snapshot.country, "BR");
    EXPECT_TRUE(snapshot.tunnel.connected);
    EXPECT_FALSE(snapshot.kill_switch_active);
    EXPECT_FALSE(snapshot.watchdog_running);
    EXPECT_TRUE(ks.is_ipv6_blocked());
    EXPECT_THAT(held_slots(), testing::SizeIs(1));
    EXPECT_THAT(key_files(), IsEmpty());

    from = mark();
    controller->disconnect();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from));
    EXPECT_THAT(steps("disconnect_step"), ElementsAre("removing_tunnel", "releasing_slot"));
    EXPECT_EQ((*last("slot_released"))["count"], 1);
    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
}

TEST_F(ConnectionTest, SplitModeWithoutProgramsBringsOnlyTheTunnel) {
    const std::size_t from = mark();
    controller->connect_via_pool("US", std::vector<std::string>{}, "split");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
    EXPECT_THAT(steps(), ElementsAre("allocating_slot", "installing_tunnel"));
    EXPECT_THAT(our_rules(), IsEmpty());
    EXPECT_EQ(proxifyre_processes(), 0U);
}

TEST_F(ConnectionTest, PrivateIpHoldsNoSlot) {
    const std::string conf = world.functions.slots().front().conf_text;
    const std::size_t from = mark();
    controller->connect_with_conf(conf, "full", "", "Private IP");
    const auto connected = await({"connected", "connect_failed"}, from);
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump();
    EXPECT_EQ((*connected)["country"], "");
    EXPECT_FALSE(connected->fields.contains("slot_id"));
    EXPECT_EQ(controller->connected_server()->display_name, "Private IP");
    EXPECT_EQ(controller->snapshot().country, std::nullopt);
    EXPECT_THAT(held_slots(), IsEmpty());

    const std::size_t down = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, down));
    EXPECT_THAT(steps("disconnect_step"), ElementsAre("removing_tunnel"));
}

TEST_F(ConnectionTest, FailedConnectRollsBackWithItsReason) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string country;
        std::string reason_start;
    };
    const std::vector<Case> cases{
        {"empty pool", [] {}, "XX", "No slots available in XX"},
        {"device blocked", [&] { world.functions.block_device(device.device_id()); }, "BR", "device_blocked"},
        {"signed out", [&] { access_token.set(std::nullopt); }, "BR", "Slot allocation failed: No JWT"},
        {"no answer", [&] { world.faults.inject("allocate", {.kind = Fault::Kind::absent}); }, "BR",
         "Unexpected error: "},
        {"tunnel refused", [&] { world.faults.inject("wireguard", {.matching = "/installtunnelservice"}); }, "BR",
         "WireGuard failed: "},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        each.arrange();
        const std::size_t from = mark();
        controller->connect_via_pool(each.country, std::nullopt, "full");
        const auto failed = await({"connected", "connect_failed"}, from);
        ASSERT_TRUE(failed);
        ASSERT_EQ(failed->kind, EventKind::connect_failed);
        EXPECT_THAT((*failed)["reason"].get<std::string>(), testing::StartsWith(each.reason_start));
        pass(20s);
        EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
        EXPECT_THAT(leftovers(), IsEmpty());
        world.faults.lift_all();
        world.functions.unblock_device(device.device_id());
        access_token.set(demo_access_token(world));
    }
}

TEST_F(ConnectionTest, AConfigurationThatWouldBeRefusedFailsBeforeInstallAndLeavesNothing) {
    // Where an administrator allows scripts, WireGuard for Windows would run this one as SYSTEM.
    world.tunnels.allow_scripts(true);
    const fs::path folder = world.folders.BASE_DIR / "wg_configs";
    create_folders(folder);
    const std::string slot = world.functions.slots().front().conf_text;
    write_file(folder / "evil.conf",
               replace_all(slot, "[Interface]\n", "[Interface]\nPostUp = cmd /c net user x /add\n"));
    struct Case {
        std::string road;
        std::function<void()> connect;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"file", [&] { controller->connect("evil", std::nullopt, "full"); },
         "WireGuard failed: The configuration runs a script (PostUp), which this program never installs; ask the "
         "server's operator for one without it"},
        {"backend's private configuration",
         [&] { controller->connect_with_conf(slot + std::string(70'000, '\n'), "full", "", "Private IP"); },
         fmt::format("WireGuard failed: The configuration is {} bytes, more than the 65536 that any real one needs; it "
                     "is refused",
                     slot.size() + 70'000)},
        // The tunnel service would not start with it: the connect would only wait for a handshake that never comes.
        {"backend's configuration with a routing table WireGuard refuses",
         [&] {
             controller->connect_with_conf(replace_all(slot, "[Interface]\n", "[Interface]\nTable = vpn\n"), "full", "",
                                           "Private IP");
         },
         "WireGuard failed: The configuration names a routing table that WireGuard does not take (Table = vpn): only "
         "off, auto, main or a table's number; ask the server's operator for one without it"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.road);
        const std::size_t from = mark();
        each.connect();
        const auto failed = await({"connected", "connect_failed"}, from);
        ASSERT_TRUE(failed);
        ASSERT_EQ(failed->kind, EventKind::connect_failed);
        EXPECT_EQ((*failed)["reason"].get<std::string>(), each.reason);
        EXPECT_THAT(log.text(), testing::HasSubstr("Refused the configuration of tunnel"));
        pass(20s);
        EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
        EXPECT_THAT(leftovers(), IsEmpty());
        EXPECT_THAT(world.tunnels.scripts_run(), IsEmpty());
    }
}

TEST_F(ConnectionTest, FileServersConnectAndSwitch) {
    const fs::path folder = world.folders.BASE_DIR / "wg_configs";
    create_folders(folder);
    const auto pool = world.functions.slots();
    write_file(folder / "in.conf", pool[0].conf_text);
    write_file(folder / "BR1.conf", pool[2].conf_text);
    write_file(folder / "notes.txt", "");
    const auto servers = controller->available_servers();
    ASSERT_EQ(servers.size(), 2U);
    EXPECT_EQ(servers[0].region, "BR1");
    EXPECT_EQ(servers[1].region, "in");

    std::size_t from = mark();
    controller->connect("Missing", std::nullopt, "full");
    EXPECT_EQ((*await({"connect_failed"}, from))["reason"], "Server 'Missing' not found");

    from = mark();
    controller->connect("BR1", std::nullopt, "full");
    const auto connected = await({"connected", "connect_failed"}, from);
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump();
    EXPECT_THAT(steps(), testing::Contains("reading_config"));

    from = mark();
    controller->switch_server("in");
    const auto switched = await({"switched", "switch_failed"}, from);
    ASSERT_EQ(switched->kind, EventKind::switched) << switched->to_json().dump();
    EXPECT_EQ((*switched)["region"], "in");
    EXPECT_EQ(controller->state(), ConnectionState::CONNECTED);
    EXPECT_THAT(services(), ElementsAre("Zephyn_in"));
    EXPECT_FALSE(ks.is_full_blocked());

    from = mark();
    controller->switch_server("gone");
    EXPECT_EQ((*await({"switch_failed"}, from))["reason"], "server 'gone' not found (kill switch stays armed)");
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_THAT(services(), IsEmpty());
    EXPECT_TRUE(ks.is_full_blocked());
}

}  // namespace
}  // namespace zephyn
