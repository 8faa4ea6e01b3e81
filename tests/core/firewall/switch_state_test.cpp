// A switch of a family's rules whose answer is a failure may have happened all the same: the family is then neither
// on nor off, and the next disarm does its work.
#include <gmock/gmock.h>

#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using testing::Each;
using testing::Field;
using testing::IsEmpty;

const std::string GAME = "D:\\Games\\game.exe";
const std::string TOOL = "D:\\Tools\\tool.exe";

class SwitchState : public FirewallTest {
protected:
    SwitchState() { world.firewall.set_adapters({{"Ethernet", "Intel"}, {"Wi-Fi", "Intel"}}); }

    /// One of the families that are made ahead of time and only switched.
    struct Family {
        std::string name;
        RuleFamily family;
        std::function<KillSwitchResult(KillSwitch&)> prearm, arm, disarm;
        const RulePrefix& (*prefix)(const RulePrefixes&);
    };

    std::vector<Family> families() const {
        const std::vector<std::string> adapters{"Ethernet", "Wi-Fi"};
        return {
            {"programs", RuleFamily::apps,
             [](KillSwitch& ks) {
                 return ks.prearm_apps({GAME, TOOL});
             },
             [](KillSwitch& ks) { return ks.arm_apps(); }, [](KillSwitch& ks) { return ks.disarm_apps(); },
             [](const RulePrefixes& all) -> const RulePrefix& { return all.apps; }},
            {"full", RuleFamily::full, [=](KillSwitch& ks) { return ks.prearm_full(adapters); },
             [](KillSwitch& ks) { return ks.arm_full(); }, [](KillSwitch& ks) { return ks.disarm_full(); },
             [](const RulePrefixes& all) -> const RulePrefix& { return all.full; }},
            {"shield", RuleFamily::shield, [=](KillSwitch& ks) { return ks.prearm_shield(adapters); },
             [](KillSwitch& ks) { return ks.arm_shield(); }, [](KillSwitch& ks) { return ks.disarm_shield(); },
             [](const RulePrefixes& all) -> const RulePrefix& { return all.shield; }},
        };
    }

    bool any_on(const std::string& prefix) const {
        return std::ranges::any_of(rules_under(prefix), [](const sandbox::FirewallRule& rule) { return rule.enabled; });
    }
};

TEST_F(SwitchState, AnArmRefusedAfterItsWorkLeavesTheFamilyUnknownAndTheNextDisarmSwitchesItOff) {
    // Set-NetFirewallRule that switches the rules and then answers with an error: as a pipeline whose later rule is
    // refused keeps those it set before, or a session whose answer comes after its wait has given up.
    struct Fault {
        std::string name;
        sandbox::Fault fault;
    };
    const std::vector<Fault> faults{
        {"in the session and its cold retry", {.after_work = true}},
        {"in the session, then the cold retry cannot start",
         {.after_work = true,
          .on_hit = [this] { world.faults.inject("powershell", {.matching = "-EncodedCommand"}); }}},
    };
    for (const Family& family : families()) {
        for (const Fault& each : faults) {
            SCOPED_TRACE(family.name + ", " + each.name);
            KillSwitch ks{world.machine, clock, world.folders.MACHINE_DIR, {}};
            const std::string& prefix = family.prefix(prefixes).current;
            ASSERT_TRUE(family.prearm(ks).ok) << log.text();
            world.faults.inject("Set-NetFirewallRule", each.fault);
            EXPECT_FALSE(family.arm(ks).ok);
            ASSERT_TRUE(any_on(prefix)) << "the fault did the arm's work";
            EXPECT_EQ(ks.switched(family.family), Switched::unknown);
            world.faults.lift_all();

            EXPECT_EQ(family.disarm(ks), (KillSwitchResult{true, "disarmed"}));
            EXPECT_THAT(rules_under(prefix), Each(Field(&sandbox::FirewallRule::enabled, false)));
            EXPECT_EQ(ks.switched(family.family), Switched::off);
            EXPECT_TRUE(ks.clear_all_fast().ok);
            ks.close();
        }
    }
}

TEST_F(SwitchState, ADisarmRefusedAfterItsWorkOrCutShortIsDoneAgainAndOneOfAFamilyWithNoRulesIsDone) {
    for (const Family& family : families()) {
        SCOPED_TRACE(family.name);
        KillSwitch ks{world.machine, clock, world.folders.MACHINE_DIR, {}};
        const std::string& prefix = family.prefix(prefixes).current;
        ASSERT_TRUE(family.prearm(ks).ok);
        ASSERT_TRUE(family.arm(ks).ok);
        ASSERT_EQ(ks.switched(family.family), Switched::on);

        world.faults.inject("Set-NetFirewallRule", {.after_work = true});
        EXPECT_FALSE(family.disarm(ks).ok);
        EXPECT_EQ(ks.switched(family.family), Switched::unknown);
        world.faults.lift_all();
        // Someone else switched them on again meanwhile: the kill switch cannot know, and switches.
        PowerShell other{world.machine, clock, world.folders.MACHINE_DIR};
        ASSERT_TRUE(RuleSweeps{other}.set_enabled(prefix, true));
        EXPECT_EQ(family.disarm(ks), (KillSwitchResult{true, "disarmed"}));
        EXPECT_FALSE(any_on(prefix));

        // An arm whose waiting is cut short may have switched; a disarm then does its work.
        ASSERT_TRUE(family.arm(ks).ok);
        ASSERT_TRUE(family.disarm(ks).ok);
        std::stop_source cancel;
        world.faults.inject("Set-NetFirewallRule",
                            {.kind = sandbox::Fault::Kind::stall, .on_hit = [&] { cancel.request_stop(); }});
        EXPECT_FALSE(family.arm(ks).ok);
        world.faults.lift_all();
        EXPECT_EQ(ks.switched(family.family), Switched::unknown);
        const std::size_t calls = world.firewall.calls().size();
        EXPECT_EQ(family.disarm(ks), (KillSwitchResult{true, "disarmed"}));
        EXPECT_GT(world.firewall.calls().size(), calls) << "the disarm switched the rules";

        // With no rule of the family left, nothing of it can block: an unknown family is off.
        world.faults.inject("Set-NetFirewallRule", {.after_work = true});
        EXPECT_FALSE(family.arm(ks).ok);
        world.faults.lift_all();
        for (const auto& rule : rules_under(prefix)) world.firewall.remove(rule.name);
        EXPECT_EQ(family.disarm(ks).ok, true);
        EXPECT_EQ(ks.switched(family.family), Switched::off);
        EXPECT_TRUE(ks.clear_all_fast().ok);
        ks.close();
    }
}

TEST_F(SwitchState, AClearThatLeavesRulesLeavesTheFamilyUnknownAndOneThatRemovesAllLeavesItOff) {
    struct Case {
        std::string name;
        RuleFamily family;
        std::function<KillSwitchResult(KillSwitch&)> block, clear;
    };
    const std::vector<Case> cases{
        {"programs", RuleFamily::apps, [](KillSwitch& ks) { return ks.block_apps({GAME}); },
         [](KillSwitch& ks) { return ks.clear_apps(); }},
        {"QUIC", RuleFamily::quic, [](KillSwitch& ks) { return ks.block_quic({GAME}); },
         [](KillSwitch& ks) { return ks.clear_quic(); }},
        {"full", RuleFamily::full, [](KillSwitch& ks) { return ks.block_full(); },
         [](KillSwitch& ks) { return ks.clear_full(); }},
        {"IPv6", RuleFamily::ipv6, [](KillSwitch& ks) { return ks.block_ipv6(); },
         [](KillSwitch& ks) { return ks.clear_ipv6(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KillSwitch ks{world.machine, clock, world.folders.MACHINE_DIR, {}};
        ASSERT_TRUE(c.block(ks).ok);
        EXPECT_EQ(ks.switched(c.family), Switched::on);
        world.faults.inject("Remove-NetFirewallRule", {});
        EXPECT_FALSE(c.clear(ks).ok);
        EXPECT_EQ(ks.switched(c.family), Switched::unknown);
        world.faults.lift_all();
        EXPECT_TRUE(c.clear(ks).ok);
        EXPECT_EQ(ks.switched(c.family), Switched::off);
        EXPECT_THAT(names(), IsEmpty());
        ks.close();
    }
}

}  // namespace
}  // namespace zephyn

namespace zephyn {
namespace {

TEST_F(SwitchState, APreArmOfProgramsThatMayBeBlockedOnlyAddsAndNeverDropsABlockForAMoment) {
    ASSERT_TRUE(kill_switch.prearm_apps({GAME}).ok);
    world.faults.inject("Set-NetFirewallRule", {.after_work = true});
    ASSERT_FALSE(kill_switch.arm_apps().ok);
    world.faults.lift_all();
    ASSERT_EQ(kill_switch.switched(RuleFamily::apps), Switched::unknown);

    // The retry of a failed arm makes the rules again before it arms: those that may block stay, switched as they are.
    world.faults.inject("Remove-NetFirewallRule", {.kind = sandbox::Fault::Kind::none, .on_hit = [] {
                                                       ADD_FAILURE() << "a rule that may block was removed";
                                                   }});
    EXPECT_TRUE(kill_switch.prearm_apps({GAME, TOOL}).ok);
    EXPECT_FALSE(world.firewall.passes({.program = GAME, .interface_alias = "Ethernet"}));
    EXPECT_FALSE(world.firewall.passes({.program = TOOL, .interface_alias = "Ethernet"}));
    EXPECT_EQ(kill_switch.switched(RuleFamily::apps), Switched::unknown);
    world.faults.lift_all();
    EXPECT_EQ(kill_switch.arm_apps(), (KillSwitchResult{true, "armed"}));
    EXPECT_EQ(kill_switch.disarm_apps(), (KillSwitchResult{true, "disarmed"}));
    EXPECT_TRUE(world.firewall.passes({.program = TOOL, .interface_alias = "Ethernet"}));
}

}  // namespace
}  // namespace zephyn
