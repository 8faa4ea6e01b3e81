#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::IsEmpty;

TEST_F(ConnectionTest, StartUpCleanUpRemovesWhatAnEarlierRunLeftBeforeAnyConnect) {
    write_file(world.folders.BASE_DIR / "ProxiFyre" / "app-config.json", R"({"proxies": []})");
    world.machine.start({path_text(world.folders.BASE_DIR / "ProxiFyre" / "ProxiFyre.exe")},
                        world.folders.BASE_DIR / "ProxiFyre");
    world.tunnels.start_tunnel("Zephyn_BR1-9", world.functions.slots().back().conf_text);
    world.firewall.add({.display_name = "Zephyn_KSApp_left", .action = "Block", .program = "C:\\x.exe"});

    controller->cleanup_on_startup_async();
    const std::size_t from = mark();
    controller->connect_with_conf(world.functions.slots().front().conf_text, "full");
    const auto connected = await({"connected", "connect_failed"}, from);
    ASSERT_EQ(connected->kind, EventKind::connected) << connected->to_json().dump();

    const auto cleanup = last("startup_cleanup");
    ASSERT_TRUE(cleanup);
    EXPECT_EQ(cleanup->fields, (Json{{"proxifyre_killed", 1}, {"tunnels_removed", 1}, {"killswitch_cleared", true}}));
    EXPECT_TRUE(contains(log.text(), "Connect: waiting for startup cleanup to finish first..."));
    // The connect came after the clean-up, so its own tunnel and rules are still there.
    EXPECT_THAT(services(), testing::ElementsAre("Zephyn_Private_IP"));
    EXPECT_TRUE(ks.is_ipv6_blocked());
    EXPECT_FALSE(world.firewall.rules().empty());
}

TEST_F(ConnectionTest, ALineWhoseProxiFyreDiesIsReDialledOnTheSameSlot) {
    const std::vector<std::string> apps{program("Edge/msedge.exe")};
    std::size_t from = mark();
    controller->connect_via_pool("BR", apps, "split");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
    const auto slot = held_slots().at(0).slot_id;

    world.faults.inject("proxifyre", {});
    for (const auto& process : world.machine.processes("proxifyre")) process->kill();
    ASSERT_TRUE(tick_until([&] { return controller->snapshot().reconnecting; }, 60s));
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_TRUE(blocked(apps[0]));

    // ProxiFyre comes back after the re-dial; the path works again on the same slot.
    world.faults.lift("proxifyre");
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 90s)) << log.text();
    EXPECT_FALSE(controller->snapshot().reconnecting);
    EXPECT_TRUE(contains(log.text(), "Auto-reconnect: tunnel re-dialled on Zephyn_"));
    EXPECT_THAT(kinds("watchdog"), Contains("connection_restored"));
    ASSERT_THAT(held_slots(), testing::SizeIs(1));
    EXPECT_EQ(held_slots()[0].slot_id, slot);
    EXPECT_FALSE(blocked(apps[0]));
    EXPECT_THAT(world.machine.history("wireguard"), Contains(Contains("/installtunnelservice")));
}

TEST_F(ConnectionTest, TheFailSafeClosesTheProtectedBrowsersAndKeepsThemBlocked) {
    const std::vector<std::string> apps{program("Edge/msedge.exe"), program("Tools/tool.exe")};
    std::size_t from = mark();
    controller->connect_via_pool("BR", apps, "split");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
    world.machine.install("tool", [this](sandbox::Process& process) {
        clock.sleep(FOREVER, process.killed());
        return 0;
    });
    world.machine.start({"msedge.exe"});
    world.machine.start({"tool.exe"});

    // The server stops answering while the tunnel stays up: nothing to re-dial, so after 45 s the browsers close.
    from = mark();
    world.faults.inject("socks5", {});
    const auto closed = await({"failsafe_close", "failsafe_close_failed"}, from, 120s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, EventKind::failsafe_close);
    EXPECT_EQ((*closed)["apps"], Json::array({"msedge.exe"}));
    EXPECT_EQ((*closed)["message"], "Apps protegidas fechadas. Reconecte para continuar.");
    EXPECT_THAT(kinds(), Contains("connection_failed_closing_apps"));
    EXPECT_THAT(world.machine.processes("msedge"), IsEmpty());
    EXPECT_THAT(world.machine.processes("tool"), testing::SizeIs(1));
    EXPECT_TRUE(blocked(apps[0]));
    EXPECT_TRUE(blocked(apps[1]));
}

}  // namespace
}  // namespace zephyn
