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

    void connect_split(const std::string& country = "BR", const std::optional<std::vector<std::string>>& list = {}) {
        const std::size_t from = mark();
        controller->connect_via_pool(country, list.value_or(apps), "split");
        const auto connected = await({"connected", "connect_failed"}, from);
        ASSERT_TRUE(connected && connected->kind == EventKind::connected) << log.text();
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

TEST(ProtectionCases, ASwitchNeverEndsProxiFyreWhileAProgramIsLetOut) {
    struct Case {
        std::string name;
        /// The old line lists the tool alone, and the switch's list adds the browser.
        bool adds_a_program;
        /// The old line's path fails, so that its watchdog arms, and comes back while the switch allocates: the
        /// watchdog would let the programs go. The refusal then comes as the switch turns to the old line.
        bool old_path_returns;
        /// The firewall's statement that is refused (its tool and a part of it), if any.
        std::optional<std::pair<std::string, std::string>> refused;
        /// How many times; none, for good.
        std::optional<int> refusals;
        /// "switched", or the reason of the failure that keeps the old line.
        std::string outcome;
    };
    const std::pair<std::string, std::string> switch_on{"Set-NetFirewallRule", "-Enabled True"};
    const std::pair<std::string, std::string> create{"New-NetFirewallRule", ""};
    const std::vector<Case> cases{
        {"the old path back, then one refusal", false, true, switch_on, 1, "switched"},
        {"the old path back, then refusals for good", false, true, switch_on, std::nullopt, "switched"},
        {"the switch's own arm refused", false, false, switch_on, std::nullopt, "could not arm kill switch"},
        {"a program added", true, false, std::nullopt, std::nullopt, "switched"},
        {"a program added whose rule is refused", true, false, create, std::nullopt, "could not arm kill switch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitLine w;
        w.connect_split("BR", c.adds_a_program ? std::optional{std::vector{w.tool}} : std::nullopt);
        const auto old_services = w.services();
        const Instant began = w.clock.now();
        // A program of the switch's list that is not blocked while no ProxiFyre carries it goes out directly. Looked
        // at whenever the world comes to rest, and as the firewall refuses, which takes no time here.
        std::vector<std::string> let_out;
        const auto watch = [&] {
            if (w.proxifyre_processes() != 0) return;
            for (const std::string& app : w.apps) {
                if (!w.blocked(app))
                    let_out.push_back(fmt::format("{} at {:.1f} s", app, in_seconds(w.clock.now() - began)));
            }
        };
        const auto refuse = [&] {
            if (!c.refused) return;
            w.world.faults.inject(
                c.refused->first,
                {.matching = c.refused->second, .times = c.refusals.value_or(Fault{}.times), .on_hit = watch});
        };
        if (c.old_path_returns) {
            w.world.faults.inject("socks5", {});
            ASSERT_TRUE(w.tick_until([&] { return w.controller->state() == ConnectionState::DEGRADED; }, 30s));
            w.world.faults.inject("allocate", {.kind = Fault::Kind::none, .times = 1, .delay = 12s, .on_hit = [&] {
                                                   w.world.faults.lift("socks5");
                                               }});
            w.controller->set_event_callback([&](const ControllerEvent& event) {
                w.events.with([&](auto& all) { all.push_back(event); });
                if (event["step"] == "removing_old_tunnel") refuse();
            });
        } else {
            refuse();
        }
        w.controller->switch_via_pool("US", c.adds_a_program ? std::optional{w.apps} : std::nullopt);
        ASSERT_TRUE(w.tick_until(
            [&] {
                watch();
                return w.last("switched") || w.last("switch_failed");
            },
            60s));
        const auto outcome = w.last("switched") ? w.last("switched") : w.last("switch_failed");
        EXPECT_EQ(outcome->kind == EventKind::switched ? "switched" : (*outcome)["reason"].get<std::string>(),
                  c.outcome)
            << w.log.text();
        if (c.outcome != "switched") {
            EXPECT_EQ(w.services(), old_services);
        }

        // Either line goes on under its watchdog, which has ProxiFyre carry the programs.
        w.world.faults.lift_all();
        EXPECT_TRUE(w.tick_until(
            [&] {
                watch();
                return w.controller->state() == ConnectionState::CONNECTED && !w.blocked(w.browser) &&
                       !w.blocked(w.tool);
            },
            30s))
            << w.log.text();
        EXPECT_THAT(let_out, IsEmpty()) << w.log.text();
        EXPECT_TRUE(w.controller->snapshot().watchdog_running);
        EXPECT_THAT(w.held_slots(), testing::SizeIs(1));
        EXPECT_EQ(w.world.proxifyre.redirects().back().endpoint, w.controller->connected_server()->socks5_endpoint());
    }
}

TEST_F(Protection, ARefusedSwitchWhoseOldLineLookedDownForAMomentIsReleasedWithinAWatchdogRound) {
    connect_split("BR");
    // One failed look at the old line as the switch is refused.
    world.faults.inject("wg", {.matching = "show", .times = 1});
    const auto failed = switch_to("XX");
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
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
        ASSERT_EQ(failed->kind, EventKind::switch_failed) << failed->to_json().dump();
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
        if (event.kind != EventKind::switch_failed) return;
        world.faults.lift("socks5");
        clock.sleep(3 * ProxiFyreWatchdog::POLL_INTERVAL_S);
        controller->drain_events();
    });
    const auto failed = switch_to("US");
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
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
    ASSERT_EQ(failed->kind, EventKind::switch_failed);
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED && !blocked(browser); }, 30s))
        << log.text();
    // The old line goes on with its old list, which the next switch carries over.
    ASSERT_EQ(switch_to("US")->kind, EventKind::switched);
    EXPECT_THAT(world.proxifyre.redirects(),
                Contains(sandbox::ProxiFyreTool::Redirect{browser, controller->connected_server()->socks5_endpoint()}));
}

}  // namespace
}  // namespace zephyn

namespace zephyn {
namespace {

TEST(ProtectionCases, AFullLineLeftBlockedByASwitchIsReleasedOnceItsTunnelAnswers) {
    struct Case {
        std::string name;
        std::function<void(SplitLine&)> arrange;
        std::string country;
        /// The tunnel that answers in the end: the new line's, or the old one's.
        bool new_line;
    };
    const std::vector<Case> cases{
        {"the final disarm refused in the session and cold",
         [](SplitLine& w) {
             w.world.faults.inject("wireguard",
                                   {.kind = Fault::Kind::none, .matching = "/installtunnelservice", .on_hit = [&w] {
                                        w.world.faults.inject("Set-NetFirewallRule",
                                                              {.matching = "-Enabled False", .times = 2});
                                    }});
         },
         "US", true},
        {"a refused switch whose old tunnel looked down at both looks",
         [](SplitLine& w) { w.world.faults.inject("wg", {.matching = "show", .times = 2}); }, "XX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitLine w;
        std::size_t from = w.mark();
        w.controller->connect_via_pool("BR", std::nullopt, "full");
        ASSERT_EQ(w.await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
        const auto old_services = w.services();
        c.arrange(w);
        const auto failed = w.switch_to(c.country);
        ASSERT_EQ(failed->kind, EventKind::switch_failed) << w.log.text();
        // A refused switch reports before it looks at the old line again.
        ASSERT_TRUE(w.clock.run_until([&] { return w.controller->state() != ConnectionState::SWITCHING; }, 10s));
        ASSERT_EQ(w.controller->state(), ConnectionState::DEGRADED);
        ASSERT_TRUE(w.adapters_blocked());
        if (!c.new_line) {
            EXPECT_EQ(w.services(), old_services);
        }

        // Nothing else happens: the controller itself looks again, and lets the adapters go within a round.
        const Instant refused = w.clock.now();
        EXPECT_TRUE(w.tick_until(
            [&] { return w.controller->state() == ConnectionState::CONNECTED && !w.adapters_blocked(); }, 60s))
            << w.log.text();
        EXPECT_LE(w.clock.now() - refused, 2 * ProxiFyreWatchdog::POLL_INTERVAL_S + 4s);
        w.pass(10s);
        EXPECT_FALSE(w.adapters_blocked());
        EXPECT_EQ(w.controller->state(), ConnectionState::CONNECTED);
        EXPECT_EQ(w.tunnel_up().has_value(), true);
    }
}

TEST_F(Protection, AFullLineWhoseBlockCannotBeReleasedIsEndedByTheUsersDisconnect) {
    std::size_t from = mark();
    controller->connect_via_pool("BR", std::nullopt, "full");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected);
    world.faults.inject("wireguard", {.kind = Fault::Kind::none, .matching = "/installtunnelservice", .on_hit = [&] {
                                          world.faults.inject("Set-NetFirewallRule", {.matching = "-Enabled False"});
                                      }});
    ASSERT_EQ(switch_to("US")->kind, EventKind::switch_failed);
    // Every retry is refused: the line stays DEGRADED and blocked, and the retries give way to the disconnect.
    pass(20s);
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_TRUE(adapters_blocked());
    from = mark();
    controller->disconnect();
    ASSERT_TRUE(await({"disconnected"}, from, 30s)) << log.text();
    EXPECT_TRUE(clock.run_until([&] { return controller->at_rest(); }, 10s));
    world.faults.lift_all();
    pass(10s);
    EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
    EXPECT_THAT(leftovers(), IsEmpty()) << log.text();
}

}  // namespace
}  // namespace zephyn
