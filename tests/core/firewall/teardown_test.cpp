#include <fmt/format.h>
#include <gmock/gmock.h>

#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using Teardown = FirewallTest;

TEST_F(Teardown, RemovesEveryRuleOfOursUnderEveryIdAndNothingElse) {
    add_foreign_rule();
    for (const std::string& name : {prefixes.full.legacy.at(0) + "Ethernet", prefixes.self_exempt.current + "zephyn",
                                    prefixes.adapter_block.current + "wg0", std::string{"Zephyn_KSAppX"}}) {
        world.firewall.add({.display_name = name, .action = "Block"});
    }
    kill_switch.prearm_apps({"C:\\app.exe"});
    kill_switch.block_quic({"C:\\app.exe"});

    EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{true, 5}));
    EXPECT_THAT(names(), ElementsAre("Foreign Block", "Zephyn_KSAppX"));
    EXPECT_FALSE(kill_switch.is_apps_prearmed());
    EXPECT_FALSE(kill_switch.is_quic_blocked());
    EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{true, 0}));
    EXPECT_EQ(split(log.text(), "in one PS call").size(), 2U);
}

TEST_F(Teardown, FallsBackOnTheSweepAndReportsRulesThatStay) {
    kill_switch.prearm_apps({"C:\\app.exe"});
    world.firewall.add({.display_name = prefixes.ipv6.legacy.at(0) + "Wi-Fi", .action = "Block"});

    world.faults.inject("powershell", {.matching = "-File", .times = 1});
    EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{true, 2}));
    EXPECT_THAT(log.text(), HasSubstr("single-call teardown failed"));
    EXPECT_THAT(names(), testing::IsEmpty());

    kill_switch.prearm_apps({"C:\\app.exe"});
    world.faults.inject("Remove-NetFirewallRule", {});
    EXPECT_FALSE(kill_switch.clear_all_fast().ok);
    EXPECT_FALSE(kill_switch.is_apps_prearmed());
    EXPECT_THAT(log.text(), HasSubstr("1 rule(s) remain after the single call"));
    EXPECT_THAT(log.text(), HasSubstr("Kill-switch teardown: 1 rule(s) still in place"));
    EXPECT_FALSE(kill_switch.clear_apps().ok);
    world.faults.lift_all();
    EXPECT_EQ(kill_switch.clear_apps(), (KillSwitchResult{true, "cleared 1 app rule(s)"}));
}

// A query that fails (a CIM or provider failure is a non-terminating error) sees no rules: the teardown must then
// read as "could not be counted", never as "none left", and take the per-prefix sweep.
TEST_F(Teardown, AFailedRuleQueryIsNeverReadAsNoneLeft) {
    kill_switch.prearm_apps({"C:\\app.exe"});
    world.faults.inject("Get-NetFirewallRule", {});

    EXPECT_FALSE(kill_switch.clear_all_fast().ok);
    EXPECT_THAT(log.text(), HasSubstr("the rules left could not be counted after the single call; falling back"));
    EXPECT_THAT(log.text(), HasSubstr("Kill-switch teardown: the rules left could not be counted"));

    world.faults.lift_all();
    EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{true, 1}));
    EXPECT_THAT(names(), testing::IsEmpty());
}

// Group policy's AllSigned outranks -ExecutionPolicy Bypass and refuses every script file; the rules are made and
// swept all the same, by ways that policy does not govern, also for a list of programs whose script would not fit
// in one command line.
TEST_F(Teardown, ScriptFilesRefusedByGroupPolicyStillMakeAndSweepTheRules) {
    world.group_policy.set_execution_policy("AllSigned");
    add_foreign_rule();
    std::vector<std::string> programs;
    programs.reserve(60);
    for (int i = 0; i < 60; ++i) {
        programs.push_back(
            fmt::format("C:\\Program Files\\Vendor With A Long Folder Name {}\\Application\\app.exe", i));
    }
    // The immediate arm and the additive pre-arm make only the rules that are missing, and keep those that block.
    EXPECT_TRUE(kill_switch.arm_apps_immediate({programs.front()}).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), testing::SizeIs(1));
    EXPECT_TRUE(kill_switch.prearm_apps(programs).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), testing::SizeIs(60));
    EXPECT_FALSE(world.firewall.passes({.program = programs.back()}));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("create failed")));

    EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{true, 60}));
    EXPECT_THAT(names(), ElementsAre("Foreign Block"));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("single-call teardown failed")));
}

// A real firewall prints small counts, but the verdict decides whether the user is told that the rules are gone: a
// count that is not a whole number from 0 to a sane bound cannot be believed, so it is neither zero nor wrapped.
TEST_F(Teardown, CountsThatNoFirewallPrintsCountAsUncounted) {
    kill_switch.prearm_apps({"C:\\app.exe"});
    // Removed and left: 19 digits whose low 32 bits are zero, the largest 64-bit number, a sum past 32 bits, a
    // negative count.
    for (const char* output : {"4294967296000000000\n4294967296000000000", "9223372036854775807\n9223372036854775807",
                               "333333333\n333333333", "-1\n-1"}) {
        SCOPED_TRACE(output);
        world.faults.inject("powershell", {.kind = sandbox::Fault::Kind::rubbish, .output = output});
        EXPECT_EQ(kill_switch.clear_all_fast(), (TeardownResult{false, std::nullopt}));
        EXPECT_THAT(log.text(), HasSubstr("Kill-switch teardown: the rules left could not be counted"));
        EXPECT_EQ(kill_switch.clear_apps(),
                  (KillSwitchResult{false, "cleared uncounted app rule(s); app rules left uncounted"}));
        EXPECT_FALSE(kill_switch.clear_quic().ok);
        world.faults.lift_all();
    }
    EXPECT_THAT(names(), testing::SizeIs(1));
}

}  // namespace
}  // namespace zephyn
