#include "core/split/split_tunnel_manager.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "tests/core/split/split_tunnel_fixture.h"

namespace zephyn {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

using Manager = SplitTunnelTest;

const std::string PREFIX{SPLIT_TUNNEL.firewall_rule_prefix};

TEST(SplitTunnelNames, AreSafeCutAndShortenedAsTheFirewallCarriesThem) {
    struct Case {
        std::string name;
        std::string safe;
    };
    for (const Case& row : std::vector<Case>{
             {"My Games!", "My_Games_"},
             {"Café-Bar_1", "Caf_-Bar_1"},
             {"a\U0001F600b", "a_b"},
             {"", ""},
             {std::string(60, 'x'), std::string(50, 'x')},
         }) {
        EXPECT_EQ(SplitTunnelManager::sanitize_name(row.name), row.safe) << row.name;
    }

    Simulation simulation;
    const SplitTunnelManager manager{simulation.world.machine, simulation.clock, simulation.world.folders.DATA_DIR,
                                     [] { return true; }};
    EXPECT_EQ(manager.rule_name_for("My_Games", "D:\\Games\\Foo\\foo.exe"),
              "Zephyn_SplitTunnel_My_Games__foo.exe__BLOCK_PHYS");
    EXPECT_EQ(manager.rule_name_for("", "C:\\a b\\It’s.exe"), "Zephyn_SplitTunnel___It’s.exe__BLOCK_PHYS");
    // The file name is cut, not sanitised, so the cut can take ".exe" off.
    const std::string long_file = std::string(58, 'f') + ".exe";
    EXPECT_EQ(manager.rule_name_for("n", "C:\\" + long_file), PREFIX + "n__" + std::string(58, 'f') + ".e__BLOCK_PHYS");
    // 19 + 40 + 2 + 60 + 12 = 133 characters, past the firewall's 128.
    const std::string longest = manager.rule_name_for(std::string(50, 's'), "C:\\" + std::string(60, 'g') + ".exe");
    EXPECT_EQ(longest, PREFIX + std::string(40, 's') + "__" + std::string(60, 'g') + "__BL...");
    EXPECT_EQ(char_count(longest), 128U);
}

TEST_F(Manager, AddsOneRuleOnThePhysicalAdaptersPerProgramAndRemovesThem) {
    const std::string root = make_programs("Bob's Games", {"game.exe", "It’s.EXE", "readme.txt", "tools/sub/x.exe"});
    const FolderRuleResult added = manager.add_folder_rule("Bob's Games", root);
    EXPECT_EQ(added, (FolderRuleResult{true, 3, 3, {}, "Bob's Games", root}));

    const std::vector<sandbox::FirewallRule> rules = split_rules();
    ASSERT_THAT(rules, SizeIs(3));
    const std::string game = PREFIX + "Bob_s_Games__game.exe__BLOCK_PHYS";
    EXPECT_EQ(rules.back().display_name, PREFIX + "Bob_s_Games__x.exe__BLOCK_PHYS");
    EXPECT_EQ(rules.back().program, program_path(root, "tools/sub/x.exe"));
    for (const auto& rule : rules) {
        EXPECT_EQ(rule.direction, "Outbound");
        EXPECT_EQ(rule.action, "Block");
        EXPECT_TRUE(rule.enabled);
        EXPECT_EQ(rule.profile, "Any");
        // Neither the tunnels, nor a virtual machine's switch, nor an adapter that is down.
        EXPECT_THAT(rule.interface_alias, ElementsAre("Ethernet", "Wi-Fi"));
    }
    EXPECT_THAT(rules, testing::Contains(AllOf(
                           Field(&sandbox::FirewallRule::display_name, PREFIX + "Bob_s_Games__It’s.EXE__BLOCK_PHYS"),
                           Field(&sandbox::FirewallRule::program, program_path(root, "It’s.EXE")))));

    const std::vector<FolderRuleEntry> entries = manager.list_active_rules();
    ASSERT_THAT(entries, SizeIs(1));
    EXPECT_EQ(entries[0].name, "Bob's Games");
    EXPECT_EQ(entries[0].safe_name, "Bob_s_Games");
    EXPECT_EQ(entries[0].folder, root);
    EXPECT_EQ(entries[0].exe_count, 3);
    EXPECT_EQ(entries[0].total_exes, 3);
    EXPECT_EQ(entries[0].rule_names, rule_names());
    EXPECT_EQ(entries[0].mode, "include");
    // Two blanks a level, every character beyond ASCII as a \u escape, no break after the last bracket.
    EXPECT_THAT(state_text(),
                AllOf(testing::StartsWith("[\r\n  {\r\n    \"name\": \"Bob's Games\",\r\n"),
                      HasSubstr("\"rule_names\": [\r\n      \"" + game + "\",\r\n"), HasSubstr("It\\u2019s.EXE"),
                      testing::EndsWith("\"mode\": \"include\"\r\n  }\r\n]")));
    EXPECT_THAT(debug_log(), AllOf(HasSubstr("] NEW SESSION: add_folder_rule('Bob's Games')  [INCLUDE MODE]\n"),
                                   HasSubstr("] Found 3 executables\n"), HasSubstr("] WG adapters: ['Zephyn-de-1', "),
                                   HasSubstr("] RESULT: SUCCESS for game.exe\n")));
    EXPECT_THAT(log.text(), HasSubstr("add_folder_rule('Bob's Games'): 3/3 rules created"));

    world.firewall.add({.display_name = "Foreign", .action = "Block", .program = "C:\\x.exe"});
    EXPECT_EQ(manager.remove_folder_rule("bob's games"), (FolderRemoveResult{false, 0, {"No rule for bob's games"}}));
    EXPECT_EQ(manager.remove_folder_rule("Bob's Games"), (FolderRemoveResult{true, 3, {}}));
    EXPECT_THAT(rule_names(), IsEmpty());
    EXPECT_THAT(world.firewall.rules(), SizeIs(1));
    EXPECT_EQ(state_text(), "[]");
    EXPECT_THAT(debug_log(), HasSubstr("] Last rule removed: WireGuard reconnection recommended for full-tunnel.\n"));
}

TEST_F(Manager, RefusesBeforeItChangesAnythingWhenItCannotWork) {
    const std::string programs = make_programs("Games", {"a.exe"});
    const std::string empty = make_programs("Empty", {"notes.txt", "sub/lib.dll"});
    const std::vector<sandbox::NetAdapter> usual = world.firewall.adapters();
    struct Case {
        std::string folder;
        std::string error;
        bool is_admin = true;
        std::vector<sandbox::NetAdapter> adapters;
    };
    for (const Case& row : std::vector<Case>{
             {programs, "Administrator rights required.", false},
             {programs + "/missing", "Folder not found: " + programs + "/missing"},
             {programs + "/a.exe", "Folder not found: " + programs + "/a.exe"},
             {programs,
              "No WireGuard adapter is active. Connect the VPN first.",
              true,
              {{"Ethernet", "Intel", "Up", 12}, {"wg0", "WireGuard Tunnel", "Disconnected", 40}}},
             {empty, "No .exe files found in " + empty},
             {programs,
              "Could not find any physical network adapter.",
              true,
              {{"Zephyn-1", "WireGuard Tunnel", "Up", 40}, {"VM", "VirtualBox Host-Only Ethernet Adapter", "Up", 9}}},
         }) {
        admin = row.is_admin;
        world.firewall.set_adapters(row.adapters.empty() ? usual : row.adapters);
        const std::size_t before = starts();
        const FolderRuleResult result = manager.add_folder_rule("Games", row.folder);
        EXPECT_EQ(result, (FolderRuleResult{false, 0, 0, {row.error}, "Games", std::nullopt})) << row.error;
        EXPECT_THAT(rule_names(), IsEmpty()) << row.error;
        EXPECT_EQ(state_text(), "[]") << row.error;
        if (!row.is_admin) {
            EXPECT_EQ(starts(), before);
        }
    }
    // Only the call that got past the scan opened a session in the debug log.
    EXPECT_EQ(split(debug_log(), "NEW SESSION").size(), 2U);
}

TEST_F(Manager, KeepsEachProgramsFailureToItselfAndCutsLongNamesAsTheRuleIsNamed) {
    const std::string deep = "very/" + std::string(200, 'd');
    const std::string long_file = std::string(60, 'g') + ".exe";
    const std::string root = make_programs("G", {"a.exe", long_file, deep + "/far.exe"});
    const std::string far = program_path(root, deep + "/far.exe");
    ASSERT_GT(char_count(far), 240U);

    const FolderRuleResult added = manager.add_folder_rule(std::string(45, 'n'), root);
    EXPECT_TRUE(added.success);
    EXPECT_EQ(added.exe_count, 2);
    EXPECT_EQ(added.total_exes, 3);
    EXPECT_THAT(added.errors, ElementsAre(fmt::format("far.exe: Path too long ({} chars)", char_count(far))));
    const std::string shortened = PREFIX + std::string(40, 'n') + "__" + std::string(60, 'g') + "__BL...";
    EXPECT_THAT(rule_names(),
                testing::UnorderedElementsAre(PREFIX + std::string(40, 'n') + "__a.exe__BLOCK_PHYS", shortened));
    EXPECT_THAT(manager.list_active_rules().at(0).rule_names, testing::Contains(shortened));

    // A program whose rule the firewall refuses does not stop the others.
    world.faults.inject("New-NetFirewallRule", {.times = 1, .output = "Access is denied."});
    const FolderRuleResult again = manager.add_folder_rule("other", root);
    EXPECT_EQ(again.exe_count, 1);
    ASSERT_THAT(again.errors, SizeIs(2));
    EXPECT_THAT(again.errors[0], testing::EndsWith(".exe: New-NetFirewallRule : Access is denied."));

    EXPECT_EQ(manager.remove_folder_rule(std::string(45, 'n')), (FolderRemoveResult{true, 2, {}}));
    EXPECT_THAT(rule_names(), ElementsAre(testing::StartsWith(PREFIX + "other__")));
}

TEST_F(Manager, DeletesRulesByTheirLiteralNames) {
    // Brackets are the wildcards that a Windows file name may hold.
    const std::string root = make_programs("G", {"a[1].exe", "b[x].exe"});
    ASSERT_TRUE(manager.add_folder_rule("G", root).success);
    // What "a[1]" and "b[x]" would match as patterns, and is not ours to delete.
    const std::vector<std::string> lookalikes{PREFIX + "G__a1.exe__BLOCK_PHYS", PREFIX + "G__bx.exe__BLOCK_PHYS"};
    for (const std::string& name : lookalikes) world.firewall.add({.display_name = name, .action = "Block"});

    EXPECT_EQ(manager.remove_folder_rule("G"), (FolderRemoveResult{true, 2, {}}));
    EXPECT_EQ(rule_names(), lookalikes);
    // The listing by prefix still takes everything under it.
    EXPECT_EQ(manager.cleanup_all_rules(), 2);
    EXPECT_THAT(rule_names(), IsEmpty());
}

TEST_F(Manager, KeepsAndReportsARuleThatItCouldNotDelete) {
    const std::string root = make_programs("G", {"a.exe", "b.exe"});
    ASSERT_TRUE(manager.add_folder_rule("G", root).success);
    const std::string b = manager.list_active_rules().at(0).rule_names.at(1);
    world.faults.inject("Remove-NetFirewallRule", {.skip = 1, .times = 1});

    EXPECT_EQ(manager.remove_folder_rule("G"), (FolderRemoveResult{false, 1, {"Failed to remove " + b}}));
    EXPECT_THAT(rule_names(), ElementsAre(b));
    const std::vector<FolderRuleEntry> left = manager.list_active_rules();
    ASSERT_THAT(left, SizeIs(1));
    EXPECT_THAT(left[0].rule_names, ElementsAre(b));

    EXPECT_EQ(manager.remove_folder_rule("G"), (FolderRemoveResult{true, 1, {}}));
    EXPECT_THAT(rule_names(), IsEmpty());
    EXPECT_EQ(state_text(), "[]");

    // The same holds for the sweep of the prefix.
    ASSERT_TRUE(manager.add_folder_rule("G", root).success);
    ASSERT_EQ(manager.list_active_rules().at(0).rule_names.at(1), b);
    world.faults.inject("Remove-NetFirewallRule", {.skip = 1, .times = 1});
    EXPECT_EQ(manager.cleanup_all_rules(), 1);
    EXPECT_THAT(manager.list_active_rules().at(0).rule_names, ElementsAre(b));
    EXPECT_THAT(log.text(), HasSubstr("cleanup_all_rules: failed to remove 1 rules"));
}

TEST_F(Manager, AddingANameAgainReplacesItsRulesAndMovesItLast) {
    const std::string first = make_programs("One", {"a.exe", "b.exe"});
    const std::string second = make_programs("Two", {"c.exe"});
    ASSERT_TRUE(manager.add_folder_rule("G", first).success);
    ASSERT_TRUE(manager.add_folder_rule("H", second).success);
    ASSERT_TRUE(manager.add_folder_rule("G", first).success);
    EXPECT_THAT(rule_names(),
                testing::UnorderedElementsAre(PREFIX + "G__a.exe__BLOCK_PHYS", PREFIX + "G__b.exe__BLOCK_PHYS",
                                              PREFIX + "H__c.exe__BLOCK_PHYS"));
    ASSERT_TRUE(manager.add_folder_rule("G", second).success);
    EXPECT_THAT(rule_names(), ElementsAre(PREFIX + "H__c.exe__BLOCK_PHYS", PREFIX + "G__c.exe__BLOCK_PHYS"));
    const std::vector<FolderRuleEntry> entries = manager.list_active_rules();
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0].name, "H");
    EXPECT_EQ(entries[1].folder, second);
}

TEST_F(Manager, WritesItsStateThroughATemporaryFileAndReadsABrokenOneAsEmpty) {
    const std::string root = make_programs("G", {"a.exe"});
    ASSERT_TRUE(manager.add_folder_rule("G", root).success);
    const std::string saved = state_text();

    // The temporary file cannot be made: the state file keeps what it held.
    const fs::path draft = fs::path{manager.state_file()} += ".tmp";
    create_folders(draft);
    EXPECT_EQ(manager.remove_folder_rule("G"), (FolderRemoveResult{true, 1, {}}));
    EXPECT_EQ(state_text(), saved);
    EXPECT_THAT(log.text(), HasSubstr("Failed to write state: "));
    fs::remove(draft);

    for (const std::string broken : {"[{\"name\": ", "{\"name\": \"G\"}", "[1, {\"safe_name\": \"x\"}]"}) {
        write_file(manager.state_file(), broken);
        EXPECT_THAT(manager.list_active_rules(), IsEmpty()) << broken;
    }
    ASSERT_TRUE(manager.add_folder_rule("H", root).success);
    const std::vector<FolderRuleEntry> entries = manager.list_active_rules();
    ASSERT_THAT(entries, SizeIs(1));
    EXPECT_EQ(entries[0].name, "H");
    EXPECT_FALSE(file_exists(draft));

    // A fresh manager leaves a state file that exists alone, readable or not.
    write_file(manager.state_file(), "junk");
    const SplitTunnelManager another{world.machine, clock, world.folders.DATA_DIR, [] { return true; }};
    EXPECT_EQ(state_text(), "junk");
}

TEST_F(Manager, CleanupRemovesEveryRuleOfThePrefixAndNeedsAdministratorRights) {
    const std::string root = make_programs("G", {"a.exe", "b.exe"});
    ASSERT_TRUE(manager.add_folder_rule("G", root).success);
    world.firewall.add({.display_name = PREFIX + "unrecorded", .action = "Block"});
    world.firewall.add({.display_name = "Zephyn_KSApp_x", .action = "Block"});

    admin = false;
    EXPECT_EQ(manager.cleanup_all_rules(), 0);
    EXPECT_THAT(log.text(), HasSubstr("cleanup_all_rules: no admin rights, skipping"));
    EXPECT_THAT(rule_names(), SizeIs(3));
    EXPECT_EQ(manager.remove_folder_rule("G"), (FolderRemoveResult{false, 0, {"Admin rights required"}}));

    admin = true;
    EXPECT_EQ(manager.cleanup_all_rules(), 3);
    EXPECT_THAT(rule_names(), IsEmpty());
    EXPECT_THAT(world.firewall.rules(), SizeIs(1));
    EXPECT_EQ(state_text(), "[]");
    EXPECT_THAT(log.text(), HasSubstr("cleanup_all_rules: removed 3 rules"));
    EXPECT_EQ(manager.cleanup_all_rules(), 0);
}

}  // namespace
}  // namespace zephyn
