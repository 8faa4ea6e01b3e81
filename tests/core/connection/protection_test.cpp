// The controller's two promises at the edges that faults in single steps reach: a listed program is never let out
// while its line is torn down or switched, and a line that works is never left blocked, DEGRADED or misnamed.
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::Not;

struct SplitLine : ConnectionWorld {
    const std::string browser = program("Edge/msedge.exe");
    const std::string tool = program("Tools/tool.exe");
    const std::vector<std::string> apps{browser, tool};

    void connect_split(const std::string& country = "BR") {
        const std::size_t from = mark();
        controller->connect_via_pool(country, apps, "split");
        const auto connected = await({"connected", "connect_failed"}, from);
        ASSERT_TRUE(connected && connected->kind == "connected") << log.text();
    }
    std::optional<ControllerEvent> switch_to(const std::string& country,
                                             const std::optional<std::vector<std::string>>& list = std::nullopt) {
        const std::size_t from = mark();
        controller->switch_via_pool(country, list);
        return await({"switched", "switch_failed"}, from);
    }
    /// The region of the one tunnel service that runs, if one does.
    std::optional<std::string> tunnel_up() const {
        const auto all = services();
        if (all.size() != 1) return std::nullopt;
        return all[0];
    }
};

class Protection : public testing::Test, public SplitLine {};

TEST_F(Protection, ARefusedReArmAfterTheOldWatchdogLetGoKeepsTheOldLineProtected) {
    connect_split("BR");
    const auto old_services = services();
    // The old line's path fails, so its watchdog arms; it recovers while the switch allocates, and the watchdog lets
    // the programs go just before it is stopped. The switch's arm of them again is refused.
    world.faults.inject("socks5", {});
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::DEGRADED; }, 30s));
    world.faults.inject("allocate", {.kind = Fault::Kind::none, .times = 1, .delay = 12s, .on_hit = [&] {
                                         world.faults.lift("socks5");
                                     }});
    std::vector<bool> blocked_at_install;
    world.faults.inject("wireguard", {.kind = Fault::Kind::none, .matching = "/installtunnelservice", .on_hit = [&] {
                                          blocked_at_install = {blocked(browser), blocked(tool)};
                                      }});
    const std::size_t from = mark();
    controller->switch_via_pool("US");
    ASSERT_TRUE(tick_until([&] { return last("connection_restored").has_value(); }, 30s));
    world.faults.inject("Set-NetFirewallRule", {.matching = "-Enabled True"});
    const auto outcome = await({"switched", "switch_failed"}, from);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, "switch_failed") << outcome->to_json().dump();
    EXPECT_EQ((*outcome)["reason"], "could not arm kill switch");
    EXPECT_THAT(blocked_at_install, IsEmpty()) << "no new tunnel while the programs were let out";
    EXPECT_EQ(services(), old_services);

    // The old line goes on under a watchdog of its own, which has ProxiFyre carry the programs again.
    world.faults.lift_all();
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED && !blocked(browser); }, 30s))
        << log.text();
    EXPECT_TRUE(controller->snapshot().watchdog_running);
    EXPECT_THAT(held_slots(), testing::SizeIs(1));
    EXPECT_EQ(world.proxifyre.redirects().back().endpoint, controller->connected_server()->socks5_endpoint());
}

TEST_F(Protection, ARefusedSwitchWhoseOldLineLookedDownForAMomentIsReleasedWithinAWatchdogRound) {
    connect_split("BR");
    // One failed look at the old line as the switch is refused.
    world.faults.inject("wg", {.matching = "show", .times = 1});
    const auto failed = switch_to("XX");
    ASSERT_EQ(failed->kind, "switch_failed");
    const Instant refused = clock.now();
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED && !blocked(browser); }, 30s))
        << log.text();
    EXPECT_LE(clock.now() - refused, 2 * ProxiFyreWatchdog::POLL_INTERVAL_S + 4s);
    pass(10s);
    EXPECT_FALSE(blocked(browser));
    EXPECT_FALSE(blocked(tool));
    EXPECT_EQ(controller->state(), ConnectionState::CONNECTED);
}

TEST_F(Protection, TheDisconnectSweepsTheRulesItselfAndReportsOneThatRemains) {
    connect_split("BR");
    // Every removal is refused: the watchdog's clearing fails without a word, and so does the last sweep.
    world.faults.inject("Remove-NetFirewallRule", {});
    const std::size_t from = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from));
    EXPECT_THAT(steps("disconnect_step"), Contains("rules_left")) << log.text();
    EXPECT_THAT(our_rules(), Not(IsEmpty()));

    world.faults.lift_all();
    controller->cleanup_on_startup();
    EXPECT_THAT(our_rules(), IsEmpty());
}

TEST_F(Protection, ADisconnectDuringTheFailSafeSaysNothingOfTheClose) {
    connect_split("BR");
    world.machine.start({"msedge.exe"});
    // The browser does not close on its own; the user disconnects while the fail-safe waits for it.
    world.faults.inject(
        "msedge", {.kind = Fault::Kind::none, .matching = "WM_CLOSE", .on_hit = [&] { controller->disconnect(); }});
    world.faults.inject("socks5", {});
    ASSERT_TRUE(tick_until([&] { return last("disconnected").has_value(); }, 120s)) << log.text();
    EXPECT_THAT(kinds(), Contains("connection_failed_closing_apps"));
    EXPECT_THAT(kinds(), Not(Contains("failsafe_close_failed")));
    EXPECT_THAT(kinds(), Not(Contains("failsafe_close")));
}

TEST(ProtectionCases, AfterAFailedSwitchTheSnapshotNamesTheServerWhoseTunnelIsUp) {
    struct Case {
        std::string name;
        std::function<void(SplitLine&)> arrange;
        /// Whether the new line's tunnel is up afterwards; otherwise none is.
        bool new_line_up;
    };
    const std::vector<Case> cases{
        {"new tunnel refused",
         [](SplitLine& w) { w.world.faults.inject("wireguard", {.matching = "/installtunnelservice"}); }, false},
        {"new path late", [](SplitLine& w) { w.world.faults.inject("socks5", {.matching = w.world.socks5.host(2)}); },
         true},
        {"final disarm refused",
         [](SplitLine& w) {
             w.world.faults.inject("wireguard",
                                   {.kind = Fault::Kind::none, .matching = "/installtunnelservice", .on_hit = [&w] {
                                        w.world.faults.inject("Set-NetFirewallRule", {.matching = "-Enabled False"});
                                    }});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitLine w;
        w.connect_split("BR");
        c.arrange(w);
        const auto failed = w.switch_to("US");
        ASSERT_EQ(failed->kind, "switch_failed") << failed->to_json().dump();
        const ControllerSnapshot snapshot = w.controller->snapshot();
        if (c.new_line_up) {
            ASSERT_TRUE(w.tunnel_up());
            EXPECT_EQ(snapshot.server, w.slots->current_slot()->display_name());
            EXPECT_EQ(snapshot.interface_name, w.tunnel_up());
        } else {
            EXPECT_FALSE(w.tunnel_up());
            EXPECT_EQ(snapshot.server, std::nullopt);
            EXPECT_EQ(snapshot.socks5_proxy, std::nullopt);
        }
        w.world.faults.lift_all();
    }
}

TEST_F(Protection, AHealthyDrainedWhileTheSwitchStillRunsIsNotLost) {
    connect_split("BR");
    world.faults.inject("socks5", {.matching = world.socks5.host(2)});
    // As the switch reports its late path, and before it commits, the path comes to work, and the window's tick
    // drains the watchdog's one "healthy" while the state is still SWITCHING.
    controller->set_event_callback([this](const ControllerEvent& event) {
        events.with([&](auto& all) { all.push_back(event); });
        if (event.kind != "switch_failed") return;
        world.faults.lift("socks5");
        clock.sleep(3 * ProxiFyreWatchdog::POLL_INTERVAL_S);
        controller->drain_events();
    });
    const auto failed = switch_to("US");
    ASSERT_EQ(failed->kind, "switch_failed");
    ASSERT_TRUE(clock.run_until([&] { return controller->state() != ConnectionState::SWITCHING; }, 20s));
    ASSERT_THAT(kinds("watchdog"), Contains("healthy"));
    EXPECT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 20s));
    EXPECT_FALSE(blocked(browser));
}

TEST_F(Protection, AnUnexpectedErrorBeforeTheOldLineIsTouchedReturnsToItWithItsList) {
    connect_split("BR");
    // The backend cannot be reached at all: no refusal, an error of another kind.
    world.faults.inject("allocate", {.kind = Fault::Kind::absent, .times = 1});
    const auto failed = switch_to("US", std::vector<std::string>{tool});
    ASSERT_EQ(failed->kind, "switch_failed");
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED && !blocked(browser); }, 30s))
        << log.text();
    // The old line goes on with its old list, which the next switch carries over.
    ASSERT_EQ(switch_to("US")->kind, "switched");
    EXPECT_THAT(world.proxifyre.redirects(),
                Contains(sandbox::ProxiFyreTool::Redirect{browser, controller->connected_server()->socks5_endpoint()}));
}

}  // namespace
}  // namespace zephyn
