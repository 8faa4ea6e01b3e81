// An arm whose answer is a failure may have switched the rules on all the same: wherever the controller or the
// watchdog arms, a block so made is lifted once the path works, in both modes.
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

struct Line : ConnectionWorld {
    const std::string browser = program("Edge/msedge.exe");
    const std::string tool = program("Tools/tool.exe");
    const std::vector<std::string> apps{browser, tool};

    std::optional<ControllerEvent> connect(const std::string& mode, const std::vector<std::string>& list) {
        const std::size_t from = mark();
        controller->connect_via_pool("BR", list, mode);
        return await({"connected", "connect_failed"}, from);
    }
    std::optional<ControllerEvent> switch_to(const std::string& country) {
        const std::size_t from = mark();
        controller->switch_via_pool(country);
        return await({"switched", "switch_failed"}, from);
    }
    /// The switched-on rules of the families that block while a line does not work: the programs, the full-mode
    /// block and the shield.
    std::vector<std::string> blocks_on() const {
        const RulePrefixes& prefixes = rule_prefixes();
        std::vector<std::string> on;
        for (const auto& rule : world.firewall.rules()) {
            for (const std::string* prefix :
                 {&prefixes.apps.current, &prefixes.full.current, &prefixes.shield.current}) {
                if (rule.enabled && rule.display_name.starts_with(*prefix)) on.push_back(rule.display_name);
            }
        }
        return on;
    }
};

TEST(RefusedAfterWork, AnArmThatSwitchedButAnsweredWithAFailureLeavesNoBlockOnceThePathWorks) {
    enum class Step { start_up_gate, lost_path, switch_arm };
    struct Case {
        std::string name;
        std::string mode;
        Step step;
        /// The switch's outcome: "switched" or the reason of its failure.
        std::string outcome = {};
    };
    const std::vector<Case> cases{
        // Without a browser in the list there is no early block: the watchdog's own arm blocks at the start.
        {"split, the start-up gate's arm", "split", Step::start_up_gate},
        {"split, the watchdog's arm as the path is lost and its retries", "split", Step::lost_path},
        {"split, the switch's arm", "split", Step::switch_arm, "could not arm kill switch"},
        {"full, the switch's arm", "full", Step::switch_arm, "could not arm kill switch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line w;
        // Every switch-on from here does its work and then answers with an error; switching off works.
        const auto refuse = [&] {
            w.world.faults.inject("Set-NetFirewallRule", {.matching = "-Enabled True", .after_work = true});
        };
        if (c.step == Step::start_up_gate) refuse();
        const auto connected = w.connect(c.mode, c.step == Step::start_up_gate ? std::vector{w.tool} : w.apps);
        ASSERT_TRUE(connected && connected->kind == EventKind::connected) << w.log.text();

        if (c.step == Step::lost_path) {
            refuse();
            w.world.faults.inject("socks5", {});
            ASSERT_TRUE(w.tick_until([&] { return w.controller->state() == ConnectionState::DEGRADED; }, 30s));
            w.pass(10s);
            EXPECT_TRUE(w.blocked(w.browser)) << "the refused arm did its work";
            w.world.faults.lift("socks5");
        } else if (c.step != Step::start_up_gate) {
            refuse();
            const auto outcome = w.switch_to("US");
            ASSERT_TRUE(outcome) << w.log.text();
            EXPECT_EQ(outcome->kind == EventKind::switched ? "switched" : (*outcome)["reason"].get<std::string>(),
                      c.outcome);
        }

        EXPECT_TRUE(w.tick_until(
            [&] { return w.controller->state() == ConnectionState::CONNECTED && w.blocks_on().empty(); }, 30s))
            << testing::PrintToString(w.blocks_on()) << w.log.text();
        w.pass(10s);
        w.controller->drain_events();
        EXPECT_EQ(w.controller->state(), ConnectionState::CONNECTED);
        EXPECT_THAT(w.blocks_on(), testing::IsEmpty());
    }
}

}  // namespace
}  // namespace zephyn
