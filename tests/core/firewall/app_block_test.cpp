#include <gmock/gmock.h>

#include "core/firewall/adapter_rules.h"
#include "core/firewall/program_rules.h"
#include "support/windows_path.h"
#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::SizeIs;
using testing::UnorderedElementsAreArray;

using AppBlock = FirewallTest;

const std::string CHROME = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::string GAME = "D:\\Games\\game.exe";

TEST_F(AppBlock, HostileProgramPathsGetExactlyTheirOwnRulesAndAForeignRuleStays) {
    const std::vector<std::string> paths{
        "C:\\a\u2019;Remove-NetFirewallRule -DisplayName *;\u2019\\it's Ñ.exe",
        "C:\\Users\\O'Brien\\\u2018app\u201b.exe",
        "C:\\x\\\u201alow [1] *?.exe",
        "C:\\Program Files\\Réseau\\app.exe",
    };
    add_foreign_rule();

    EXPECT_EQ(kill_switch.prearm_apps(paths), (KillSwitchResult{true, "pre-armed 4/4 app rule(s) (disabled)"}));
    const auto made = rules_under(prefixes.apps.current);
    std::vector<std::string> programs;
    programs.reserve(made.size());
    for (const auto& rule : made) programs.push_back(rule.program);
    EXPECT_THAT(programs, UnorderedElementsAreArray(paths));
    EXPECT_THAT(made, Each(Field(&sandbox::FirewallRule::enabled, false)));
    EXPECT_TRUE(world.firewall.passes({.program = paths[0], .interface_alias = "Ethernet"}));

    EXPECT_EQ(kill_switch.arm_apps(), (KillSwitchResult{true, "armed"}));
    for (const std::string& path : paths) {
        EXPECT_FALSE(world.firewall.passes({.program = path, .interface_alias = "Ethernet"})) << path;
    }
    EXPECT_TRUE(world.firewall.passes({.program = GAME, .interface_alias = "Ethernet"}));

    EXPECT_EQ(kill_switch.clear_all_fast().removed, 4);
    EXPECT_THAT(names(), ElementsAre("Foreign Block"));
}

TEST_F(AppBlock, ArmingAndDisarmingOnlySwitchRulesAndStartNoProcessOnceTheSessionIsOpen) {
    EXPECT_EQ(kill_switch.prearm_apps({GAME, CHROME, "  ", "D:/Games//game.exe"}).message,
              "pre-armed 2/2 app rule(s) (disabled)");
    EXPECT_TRUE(kill_switch.is_apps_prearmed());
    EXPECT_FALSE(kill_switch.is_apps_blocked());

    EXPECT_TRUE(kill_switch.arm_apps().ok);
    const std::size_t opened = starts();
    EXPECT_EQ(kill_switch.arm_apps(), (KillSwitchResult{true, "already armed"}));
    EXPECT_EQ(kill_switch.disarm_apps(), (KillSwitchResult{true, "disarmed"}));
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, false)));
    EXPECT_EQ(kill_switch.disarm_apps(), (KillSwitchResult{true, "not armed"}));
    EXPECT_TRUE(kill_switch.arm_apps().ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, true)));
    EXPECT_EQ(starts(), opened);
    EXPECT_TRUE(kill_switch.is_apps_prearmed());

    // While armed, a pre-arm of the same set keeps the rules, and one of another set only adds.
    EXPECT_EQ(kill_switch.prearm_apps({CHROME, GAME, CHROME}).message, "kept armed rules (switch)");
    EXPECT_EQ(starts(), opened);
    const std::string other = "E:\\other.exe";
    EXPECT_EQ(kill_switch.prearm_apps({other}).message,
              "armed-additive prearm: 3 app rule(s) now present (target set 1)");
    EXPECT_THAT(rules_under(prefixes.apps.current), SizeIs(3));
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, true)));

    world.firewall.add({.display_name = prefixes.apps.legacy.at(0) + "old", .action = "Block"});
    EXPECT_EQ(kill_switch.clear_apps(), (KillSwitchResult{true, "cleared 4 app rule(s)"}));
    EXPECT_FALSE(kill_switch.is_apps_prearmed());
    EXPECT_EQ(kill_switch.arm_apps(), (KillSwitchResult{false, "no pre-armed app rules to arm"}));
}

TEST_F(AppBlock, AnOverLongPathGetsNoRuleAndThePreArmSaysPartial) {
    const std::string long_path = "C:\\" + std::string(233, 'x') + ".exe";
    ASSERT_EQ(char_count(long_path), 240U);
    const auto result = kill_switch.prearm_apps({long_path, long_path + "x", GAME});
    EXPECT_EQ(result, (KillSwitchResult{true, "pre-armed 2/3 app rule(s) (disabled) — PARTIAL"}));
    EXPECT_THAT(log.text(), HasSubstr("prearm_apps PARTIAL: 2/3 created"));
}

TEST_F(AppBlock, OneRuleUnderItsOwnNameReplacesItsNamesakeBlocksAtOnceOrFailsLoudly) {
    PowerShell powershell{world.machine, clock, world.folders.MACHINE_DIR};
    RuleSweeps sweeps{powershell};
    ProgramRules programs{powershell, sweeps, prefixes};
    AdapterRules adapters{powershell, sweeps, prefixes};
    add_foreign_rule();
    world.firewall.add({.display_name = "One 'program'", .action = "Allow", .program = CHROME});
    world.firewall.set_adapters({{"Wi-Fi [2]*", "Realtek"}, {"Wi-Fi 2", "Realtek"}, {"Ethernet", "Intel"}});

    ASSERT_TRUE(programs.create_one("One 'program'", GAME));
    ASSERT_TRUE(adapters.create_one("One adapter", "Wi-Fi [2]*"));
    EXPECT_THAT(names(), ElementsAre("Foreign Block", "One 'program'", "One adapter"));
    EXPECT_FALSE(world.firewall.passes({.program = GAME, .interface_alias = "Ethernet"}));
    EXPECT_TRUE(world.firewall.passes({.program = CHROME, .interface_alias = "Ethernet"}));
    EXPECT_FALSE(world.firewall.passes({.program = CHROME, .interface_alias = "Wi-Fi [2]*"}));
    EXPECT_TRUE(world.firewall.passes({.program = CHROME, .interface_alias = "Wi-Fi 2"}));

    const std::string long_path = "C:\\" + std::string(234, 'x') + ".exe";
    EXPECT_FALSE(programs.create_one("One long", long_path));
    EXPECT_THAT(log.text(), HasSubstr("Path too long for firewall rule: " + long_path));
    world.faults.inject("New-NetFirewallRule", {});
    EXPECT_FALSE(programs.create_one("One failed", GAME));
    EXPECT_THAT(log.text(), HasSubstr("Failed to block program 'D:\\Games\\game.exe': "));
    world.faults.inject("New-NetFirewallRule", {});
    EXPECT_FALSE(adapters.create_one("One failed", "Ethernet"));
    EXPECT_THAT(log.text(), HasSubstr("Failed to block adapter 'Ethernet': "));
    EXPECT_THAT(names(), ElementsAre("Foreign Block", "One 'program'", "One adapter"));
}

TEST_F(AppBlock, AnImmediateArmAlsoSwitchesOnTheRulesThatWereThereOrFails) {
    kill_switch.prearm_apps({CHROME, GAME});
    kill_switch.arm_apps();
    kill_switch.disarm_apps();

    world.faults.inject("Set-NetFirewallRule", {});
    EXPECT_EQ(kill_switch.arm_apps_immediate({CHROME}), (KillSwitchResult{false, "failed to enable app rules"}));
    EXPECT_FALSE(kill_switch.is_apps_blocked());
    world.faults.lift_all();

    EXPECT_EQ(kill_switch.arm_apps_immediate({CHROME}), (KillSwitchResult{true, "armed 1 main app(s) immediately"}));
    EXPECT_TRUE(kill_switch.is_apps_blocked());
    EXPECT_THAT(rules_under(prefixes.apps.current), SizeIs(2));
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, true)));
}

TEST_F(AppBlock, AnImmediateArmSwitchesOnALeftoverRuleOfItsNameThatItDidNotKnow) {
    kill_switch.prearm_apps({CHROME});
    // A teardown whose removal was refused: the rule stays, switched off, and the kill switch forgets it.
    world.faults.inject("Remove-NetFirewallRule", {});
    EXPECT_FALSE(kill_switch.clear_apps().ok);
    world.faults.lift_all();
    ASSERT_THAT(rules_under(prefixes.apps.current), ElementsAre(Field(&sandbox::FirewallRule::enabled, false)));

    EXPECT_TRUE(kill_switch.arm_apps_immediate({CHROME}).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), ElementsAre(Field(&sandbox::FirewallRule::enabled, true)));
}

TEST_F(AppBlock, APreArmIsJudgedByTheRulesOfItsOwnSet) {
    ASSERT_TRUE(kill_switch.block_apps({CHROME}).ok);
    // The run succeeds, but one of its statements is refused.
    world.faults.inject("New-NetFirewallRule", {.matching = "game.exe"});
    EXPECT_FALSE(kill_switch.prearm_apps({CHROME, GAME}).ok);
    EXPECT_FALSE(kill_switch.arm_apps_immediate({GAME}).ok);
    world.faults.lift_all();

    EXPECT_TRUE(kill_switch.prearm_apps({CHROME, GAME}).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), SizeIs(2));
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, true)));
}

TEST_F(AppBlock, APartialPreArmIsMadeWholeByItsRepeatOnceArmed) {
    world.faults.inject("New-NetFirewallRule", {.matching = "game.exe", .times = 1});
    EXPECT_THAT(kill_switch.prearm_apps({CHROME, GAME}).message, testing::EndsWith("PARTIAL"));
    ASSERT_TRUE(kill_switch.arm_apps().ok);
    EXPECT_TRUE(kill_switch.prearm_apps({CHROME, GAME}).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), SizeIs(2));
    EXPECT_THAT(rules_under(prefixes.apps.current), Each(Field(&sandbox::FirewallRule::enabled, true)));
}

TEST_F(AppBlock, AFailedAdditiveCreationIsAFailureThatKeepsTheListAndRemovesNothing) {
    ASSERT_TRUE(kill_switch.arm_apps_immediate({CHROME}).ok);
    world.faults.inject("powershell", {.matching = "-File"});
    EXPECT_EQ(kill_switch.prearm_apps({CHROME, GAME}), (KillSwitchResult{false, "failed to create app-block rules"}));
    EXPECT_EQ(kill_switch.arm_apps_immediate({GAME}).ok, false);
    EXPECT_THAT(rules_under(prefixes.apps.current), ElementsAre(Field(&sandbox::FirewallRule::enabled, true)));
    EXPECT_EQ(kill_switch.prearm_apps({CHROME}).message, "kept armed rules (switch)");

    world.faults.lift_all();
    EXPECT_TRUE(kill_switch.prearm_apps({CHROME, GAME}).ok);
    EXPECT_THAT(rules_under(prefixes.apps.current), SizeIs(2));
}

TEST_F(AppBlock, AfterAFailedDisarmTheNextDisarmSwitchesAgain) {
    kill_switch.prearm_apps({GAME});
    kill_switch.arm_apps();
    world.faults.inject("Set-NetFirewallRule", {});
    EXPECT_EQ(kill_switch.disarm_apps(), (KillSwitchResult{false, "failed to disable app rules"}));
    EXPECT_FALSE(kill_switch.is_apps_blocked());
    world.faults.lift_all();
    EXPECT_EQ(kill_switch.disarm_apps(), (KillSwitchResult{true, "disarmed"}));
    EXPECT_THAT(rules_under(prefixes.apps.current), ElementsAre(Field(&sandbox::FirewallRule::enabled, false)));
}

TEST_F(AppBlock, TheQuicClampIsNeverTakenForInPlaceAfterAFailedRemake) {
    EXPECT_EQ(kill_switch.block_quic({GAME}), (KillSwitchResult{true, "QUIC clamp on 1/1 app(s) (UDP/443 blocked)"}));
    const std::size_t before = starts();
    EXPECT_EQ(kill_switch.block_quic({GAME}), (KillSwitchResult{true, "quic clamp already in place"}));
    EXPECT_EQ(starts(), before);
    EXPECT_FALSE(world.firewall.passes({.program = GAME, .protocol = "UDP", .remote_port = 443}));
    EXPECT_TRUE(world.firewall.passes({.program = GAME, .protocol = "UDP", .remote_port = 51820}));

    world.faults.inject("New-NetFirewallRule", {});
    EXPECT_EQ(kill_switch.block_quic({CHROME}), (KillSwitchResult{false, "failed to create QUIC-block rules"}));
    world.faults.lift_all();
    EXPECT_FALSE(kill_switch.is_quic_blocked());
    EXPECT_EQ(kill_switch.block_quic({GAME}).message, "QUIC clamp on 1/1 app(s) (UDP/443 blocked)");
    EXPECT_THAT(rules_under(prefixes.quic.current), SizeIs(1));
}

TEST_F(AppBlock, AnArmThatIsCancelledStopsWaitingAndIsNotArmed) {
    kill_switch.prearm_apps({GAME});
    std::stop_source cancel;
    world.faults.inject("Set-NetFirewallRule", {.kind = Fault::Kind::stall, .on_hit = [&] { cancel.request_stop(); }});
    const Instant start = clock.now();
    EXPECT_EQ(kill_switch.arm_apps(cancel.get_token()), (KillSwitchResult{false, "failed to enable app rules"}));
    EXPECT_EQ(clock.now(), start);
    EXPECT_FALSE(kill_switch.is_apps_blocked());
    EXPECT_THAT(world.machine.processes("powershell"), testing::IsEmpty());
}

TEST_F(AppBlock, QueriesAnswerWhileAnotherThreadIsInsideAnOperation) {
    kill_switch.prearm_apps({GAME});
    std::vector<bool> seen;
    world.faults.inject(
        "Set-NetFirewallRule",
        {.kind = Fault::Kind::none, .times = 1, .on_hit = [&] {
             seen = {kill_switch.is_apps_prearmed(), kill_switch.is_apps_blocked(), kill_switch.is_active()};
         }});
    EXPECT_TRUE(kill_switch.arm_apps().ok);
    EXPECT_THAT(seen, ElementsAre(true, false, false));
}

TEST(FolderScan, FindsTheProgramsOfAFolderFirstThenOfItsSubfolders) {
    const TempFolder folder;
    for (const char* name : {"a.exe", "B.EXE", "c.Exe", "d.exe.txt", "sub/e.exe", "sub/f.dll"}) {
        create_folders((folder.path / name).parent_path());
        write_file(folder.path / name, "");
    }
    const std::string root = path_text(folder.path);
    auto found = KillSwitch::find_executables_in_folder(root);
    ASSERT_THAT(found, SizeIs(4));
    EXPECT_EQ(found.back(), windows_path::normalize(root + "\\sub\\e.exe"));
    found.pop_back();
    EXPECT_THAT(found, UnorderedElementsAreArray(std::vector<std::string>{windows_path::normalize(root + "\\a.exe"),
                                                                          windows_path::normalize(root + "\\B.EXE"),
                                                                          windows_path::normalize(root + "\\c.Exe")}));
    EXPECT_THAT(KillSwitch::find_executables_in_folder(root + "/missing"), testing::IsEmpty());
}

}  // namespace
}  // namespace zephyn
