#include <gmock/gmock.h>

#include "platform/programs.h"
#include "support/encoding.h"
#include "tests/core/split/split_tunnel_fixture.h"

namespace zephyn {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

using Primitives = SplitTunnelTest;

/// Each script finds its modules in the system's folders alone.
const std::string MODULES = "$env:PSModulePath = '" + platform::powershell_module_path() + "'";

TEST_F(Primitives, EachStatementRunsWrappedInAPowerShellOfItsOwnAndReportsItsErrorByTheMarker) {
    const SplitPsRun thrown = manager.run_powershell(
        "$ErrorActionPreference='Stop';Write-Output 'before';Get-NetFirewallRule -DisplayName 'none'");
    EXPECT_EQ(thrown.code, 1);
    EXPECT_EQ(thrown.error,
              "No MSFT_NetFirewallRule objects found with property 'DisplayName' equal to 'none'.  Verify "
              "the value of the property and retry.");
    EXPECT_THAT(thrown.out, AllOf(HasSubstr("before\n"), HasSubstr("__PS_ERROR__: No MSFT_NetFirewallRule")));
    const Arguments command = world.machine.history("powershell").back();
    ASSERT_THAT(command, SizeIs(7));
    EXPECT_THAT(Arguments(command.begin(), command.end() - 1),
                ElementsAre(platform::powershell_program(), "-NoProfile", "-NonInteractive", "-OutputFormat", "Text",
                            "-EncodedCommand"));
    EXPECT_THAT(from_utf16le(from_base64(command.back()).value()),
                AllOf(testing::StartsWith(MODULES + "\ntry {\n$ErrorActionPreference='Stop';"),
                      testing::EndsWith("\n} catch {\n  Write-Output ('__PS_ERROR__: ' + $_.Exception.Message)\n  exit "
                                        "1\n}")));
    EXPECT_THAT(debug_log(), AllOf(HasSubstr("] PS SCRIPT:\n" + MODULES + "\ntry {\n"),
                                   HasSubstr("] PS RESULT: rc=1\n  stdout: before\n")));

    // The first marked line gives the error, even when the statement went on to succeed.
    const SplitPsRun marked =
        manager.run_powershell("Write-Output 'a __PS_ERROR__:  first  '; Write-Output '__PS_ERROR__: second'");
    EXPECT_EQ(marked, (SplitPsRun{0, "a __PS_ERROR__:  first  \n__PS_ERROR__: second\n", "first"}));
    EXPECT_EQ(manager.run_powershell("Write-Output '__PS_ERROR__:'").error, "");
}

TEST_F(Primitives, ARunThatCannotFinishGivesMinusOneAndEveryOperationFailsSoftly) {
    world.faults.inject("powershell", {.kind = Fault::Kind::stall, .times = 1});
    const Instant start = clock.now();
    EXPECT_EQ(manager.run_powershell("Write-Output 1", 3s), (SplitPsRun{-1, "", "powershell timed out after 3s"}));
    EXPECT_EQ(clock.now() - start, 3s);
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());
    EXPECT_THAT(debug_log(), HasSubstr("] PS EXCEPTION: powershell timed out after 3s\n"));

    world.machine.uninstall("powershell");
    EXPECT_EQ(manager.run_powershell("Write-Output 1").code, -1);
    EXPECT_THAT(manager.discover_wireguard_adapters(), IsEmpty());
    EXPECT_EQ(manager.wg_adapter_aliases(), std::vector<std::string>{});
    EXPECT_THAT(log.text(), HasSubstr("Adapter discovery failed: powershell not found"));
    EXPECT_THAT(manager.discover_physical_adapters(), IsEmpty());
    EXPECT_THAT(log.text(), HasSubstr("Physical adapter discovery failed: powershell not found"));
    EXPECT_THAT(manager.list_rule_names_with_prefix("Zephyn"), IsEmpty());
    EXPECT_FALSE(manager.delete_rule("x"));
    EXPECT_THAT(manager.create_rule("x", "C:\\x.exe", "Block").value_or(""),
                testing::StartsWith("powershell not found"));
}

TEST_F(Primitives, DiscoveryTellsTheTunnelsFromThePhysicalAdapters) {
    EXPECT_EQ(manager.wg_adapter_aliases(), std::nullopt);
    EXPECT_THAT(manager.discover_wireguard_adapters(), ElementsAre("Zephyn-de-1", "Trelvik-old"));
    EXPECT_THAT(manager.discover_physical_adapters(), ElementsAre("Ethernet", "Wi-Fi"));
    EXPECT_THAT(log.text(), AllOf(HasSubstr("WireGuard adapters: ['Zephyn-de-1', 'Trelvik-old']"),
                                  HasSubstr("Physical adapters: ['Ethernet', 'Wi-Fi']")));

    // A tunnel that runs on the machine is an adapter of WireGuard's.
    world.firewall.set_adapters({{"Ethernet", "Intel(R) Ethernet Connection I219-V", "Up", 12}});
    EXPECT_THAT(manager.discover_wireguard_adapters(), IsEmpty());
    EXPECT_EQ(manager.wg_adapter_aliases(), std::vector<std::string>{});
    world.tunnels.start_tunnel("home",
                               "[Interface]\nPrivateKey = " + to_base64(random_bytes(32)) +
                                   "\nAddress = 127.66.66.2/32\n[Peer]\nPublicKey = " + to_base64(random_bytes(32)) +
                                   "\nAllowedIPs = 0.0.0.0/0\nEndpoint = 127.0.0.1:51820\n");
    EXPECT_THAT(manager.discover_wireguard_adapters(), ElementsAre("home"));
    EXPECT_THAT(manager.discover_physical_adapters(), ElementsAre("Ethernet"));
}

TEST_F(Primitives, ARuleTakesTheNamesAndPathsAsGivenWithinTheFirewallsLimits) {
    world.firewall.set_adapters({{"Wi-Fi ‘home’ [5G]", "Intel", "Up", 14}, {"Ethernet", "Intel", "Up", 12}});
    const std::string path_240 = "C:\\" + std::string(233, 'p') + ".exe";
    ASSERT_EQ(char_count(path_240), 240U);
    const std::string name_128 = std::string(127, 'n') + "é";
    EXPECT_EQ(manager.create_rule(name_128, path_240, "Block", {"Wi-Fi ‘home’ [5G]"}), std::nullopt);
    EXPECT_EQ(manager.create_rule(name_128 + "x", "C:\\It’s mine.exe", "Allow"), std::nullopt);
    const std::size_t before = starts();
    EXPECT_EQ(manager.create_rule("n", path_240 + "e", "Block"), "Path too long (241 chars)");
    EXPECT_EQ(starts(), before);

    const std::vector<sandbox::FirewallRule> rules = world.firewall.rules();
    ASSERT_THAT(rules, SizeIs(2));
    EXPECT_EQ(rules[0].display_name, name_128);
    EXPECT_EQ(rules[0].program, path_240);
    EXPECT_THAT(rules[0].interface_alias, ElementsAre("Wi-Fi ‘home’ [5G]"));
    EXPECT_EQ(rules[1].display_name, std::string(125, 'n') + "...");
    EXPECT_EQ(rules[1].program, "C:\\It’s mine.exe");
    EXPECT_EQ(rules[1].action, "Allow");
    EXPECT_THAT(rules[1].interface_alias, IsEmpty());

    EXPECT_EQ(manager.create_rule("n", "C:\\x.exe", "Sideways"),
              "Cannot validate argument on parameter 'Action'. The argument \"Sideways\" does not belong to the set "
              "\"NotConfigured,Allow,Block\".");
    EXPECT_EQ(manager.create_rule("n", "C:\\x.exe", "Block", {"Gone"}),
              "No MSFT_NetAdapter objects found with property 'InterfaceAlias' equal to 'Gone'.  Verify the value of "
              "the property and retry.");
}

TEST_F(Primitives, RemovesTheDefaultRoutesOfTheNamedAdaptersAlone) {
    const std::vector<sandbox::NetRoute> kept{{40, "10.0.0.0/8"}, {12, "0.0.0.0/0", "192.168.1.1"}, {12, "::/0"}};
    for (const sandbox::NetRoute& route : kept) world.firewall.add_route(route);
    world.firewall.add_route({40, "0.0.0.0/0"});
    world.firewall.add_route({40, "::/0"});

    EXPECT_TRUE(manager.remove_wireguard_default_route({"Zephyn-de-1", "Missing"}));
    EXPECT_EQ(world.firewall.routes(), kept);
    // Nothing left to remove: the silenced errors leave the exit code to PowerShell, and the table as it was.
    manager.remove_wireguard_default_route({"Zephyn-de-1"});
    EXPECT_EQ(world.firewall.routes(), kept);

    const std::size_t before = starts();
    EXPECT_FALSE(manager.remove_wireguard_default_route({}));
    EXPECT_EQ(starts(), before);
}

class FolderScan : public SimulationTest {
protected:
    std::string root = path_text(disk.path);

    void make(const std::string& below) const {
        create_folders((disk.path / to_path(below)).parent_path());
        write_file(disk.path / to_path(below), "");
    }
    std::string under(const std::string& below) const { return windows_path::normalize(root + "/" + below); }
};

TEST_F(FolderScan, FindsTheProgramFilesOfAFolderBeforeThoseOfItsSubfolders) {
    for (const char* file :
         {"g/SETUP.EXE", "g/tool.Exe", "g/readme.txt", "g/x.exe.bak", "g/a/deep/d.exe", "g/b/b.exe"}) {
        make(file);
    }
    std::vector<std::string> found = SplitTunnelManager::find_executables_in_folder(root + "//g/./a/..");
    ASSERT_THAT(found, SizeIs(4));
    EXPECT_THAT(std::vector<std::string>(found.begin(), found.begin() + 2),
                testing::UnorderedElementsAre(under("g/SETUP.EXE"), under("g/tool.Exe")));
    EXPECT_THAT(std::vector<std::string>(found.begin() + 2, found.end()),
                testing::UnorderedElementsAre(under("g/a/deep/d.exe"), under("g/b/b.exe")));
    for (const std::string& path : found) EXPECT_EQ(path.find('/'), std::string::npos) << path;

    EXPECT_THAT(SplitTunnelManager::find_executables_in_folder(root + "/missing"), IsEmpty());
    EXPECT_THAT(SplitTunnelManager::find_executables_in_folder(root + "/g/SETUP.EXE"), IsEmpty());
    EXPECT_THAT(log.text(), IsEmpty());
}

TEST_F(FolderScan, FollowsNoLinkToAFolderButTakesLinksToFiles) {
    make("target/inside.exe");
    make("g/real.exe");
    try {
        fs::create_directory_symlink(disk.path / "target", disk.path / "g" / "linked");
        fs::create_symlink(disk.path / "target" / "inside.exe", disk.path / "g" / "alias.exe");
        fs::create_symlink(disk.path / "nowhere.exe", disk.path / "g" / "dangling.exe");
    } catch (const fs::filesystem_error& error) {
        // Windows gives symbolic links only to the privileged, and this run time makes none at all.
        GTEST_SKIP() << "no symbolic links can be made here: " << error.what();
    }
    EXPECT_THAT(SplitTunnelManager::find_executables_in_folder(root + "/g"),
                testing::UnorderedElementsAre(under("g/real.exe"), under("g/alias.exe"), under("g/dangling.exe")));
    // The folder asked for is walked even when it is a link.
    EXPECT_THAT(SplitTunnelManager::find_executables_in_folder(root + "/g/linked"),
                ElementsAre(under("g/linked/inside.exe")));
}

TEST_F(FolderScan, ARelativeFolderGivesRelativePaths) {
    make("rel/x.exe");
    const fs::path before = fs::current_path();
    fs::current_path(disk.path);
    const std::vector<std::string> found = SplitTunnelManager::find_executables_in_folder("rel/");
    fs::current_path(before);
    EXPECT_THAT(found, ElementsAre("rel\\x.exe"));
}

}  // namespace
}  // namespace zephyn
