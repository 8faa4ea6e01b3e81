#include <gmock/gmock.h>

#include "platform/code_page.h"
#include "support/encoding.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using sandbox::FirewallRule;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class PowerShell : public SimulationTest {
protected:
    ProcessResult cold(const std::string& script) {
        return world.machine.run({"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                  "-EncodedCommand", to_base64(to_utf16le(script))},
                                 15s);
    }

    void add_rule(const std::string& display_name) {
        world.firewall.add(FirewallRule{.display_name = display_name, .action = "Block"});
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const FirewallRule& rule : world.firewall.rules()) result.push_back(rule.display_name);
        return result;
    }
};

TEST_F(PowerShell, ReadsEveryKindOfSingleQuoteAndDoublingEscapesIt) {
    add_rule("Foreign");
    // A path that closes its quote with U+2019 and goes on as a statement, as Windows would read it.
    const auto hostile = cold(
        "New-NetFirewallRule -DisplayName 'x' -Program 'C:\\a\u2019;Remove-NetFirewallRule "
        "-DisplayName *;\u2019.exe' | Out-Null");
    EXPECT_EQ(hostile.exit_code, 0);
    EXPECT_THAT(names(), IsEmpty());

    const std::string doubled = "'it''s \u2018\u2018q\u201b\u201b \u201a\u201a'";
    const auto written = cold("New-NetFirewallRule -DisplayName " + doubled + " | Out-Null; Write-Output " + doubled);
    EXPECT_THAT(names(), ElementsAre("it's \u2018q\u201b \u201a"));
    // As Windows PowerShell does, it writes its pipes in the OEM code page, which turns a character that it lacks
    // into "?": on Windows the typographic quotes come out as "?", on Linux that code page is UTF-8.
    EXPECT_EQ(written.out, platform::to_oem("it's \u2018q\u201b \u201a\r\n"));
}

TEST_F(PowerShell, RefusesWhatItDoesNotKnowAndRunsNothingOfAScriptThatDoesNotParse) {
    for (const std::string script : {
             "New-NetFirewallRule -DisplayName 'a' -Direction Outbound; Write-Output \"b\"",
             "New-NetFirewallRule -DisplayName 'a' -Direction Outbound; $x = @{}",
             "New-NetFirewallRule -DisplayName 'a'; if ($x) { Write-Output 1 ",
             "New-NetFirewallRule -DisplayName 'a'; while ($x) { }",
         }) {
        const auto result = cold(script);
        EXPECT_EQ(result.exit_code, 1) << script;
        EXPECT_THAT(result.err, HasSubstr("At line:1")) << script;
        EXPECT_THAT(names(), IsEmpty()) << script;
    }
    for (const std::string script : {
             "New-NetFirewallRule -DisplayName 'a' -Direction Sideways",
             "New-NetFirewallRule -DisplayName 'a' -Colour Blue",
             "New-NetFirewallRule -DisplayName 'a' -Protocol Any -RemotePort 443 -ErrorAction SilentlyContinue",
             "New-NetFirewallRule -DisplayName 'a' -Program ''",
             "Get-Unknown",
         }) {
        EXPECT_EQ(cold(script).exit_code, 1) << script;
        EXPECT_THAT(names(), IsEmpty()) << script;
    }
}

TEST_F(PowerShell, MatchesDisplayNamesAsCaseBlindPatternsAndAllowsRepeatedNames) {
    for (const char* name : {"Zephyn_KSApp_a", "zephyn_ksapp_B", "Zephyn_KSApp_a", "Zephyn_KSAppX", "Net [1]"}) {
        add_rule(name);
    }
    const auto count = [&](const std::string& pattern) {
        return trim(console_text(
            cold("@(Get-NetFirewallRule -DisplayName '" + pattern + "' -ErrorAction SilentlyContinue).Count").out));
    };
    EXPECT_EQ(count("ZEPHYN_KSAPP_*"), "3");
    EXPECT_EQ(count("Zephyn_KSApp_?"), "3");
    EXPECT_EQ(count("Net [1]"), "0");
    EXPECT_EQ(count("Net `[1`]"), "1");

    const auto removal = cold("Remove-NetFirewallRule -DisplayName 'Zephyn_KSApp_a' -ErrorAction SilentlyContinue");
    EXPECT_EQ(removal.exit_code, 0);
    EXPECT_THAT(names(), ElementsAre("zephyn_ksapp_B", "Zephyn_KSAppX", "Net [1]"));
    // A name that matches nothing is an error, silenced but still a failure of the last statement.
    EXPECT_EQ(cold("Remove-NetFirewallRule -DisplayName 'gone' -ErrorAction SilentlyContinue").exit_code, 1);
}

TEST_F(PowerShell, ErrorsFollowTheirActionAndCleanOutputComesWithClixmlNoise) {
    add_rule("Zephyn_KSApp_a");
    world.faults.inject("Set-NetFirewallRule", {});
    const auto stopped = cold(
        "try { Get-NetFirewallRule -DisplayName 'Zephyn_KSApp_*' | Set-NetFirewallRule -Enabled False -ErrorAction "
        "Stop; Write-Output 'STATUS:OK' } catch { Write-Output ('STATUS:ERR ' + $_.Exception.Message) } ; "
        "Write-Output 'done'");
    EXPECT_EQ(stopped.exit_code, 0);
    EXPECT_THAT(split_lines(console_text(stopped.out)), ElementsAre(testing::StartsWith("STATUS:ERR "), "done"));
    EXPECT_TRUE(world.firewall.rules().at(0).enabled);
    world.faults.lift_all();

    const auto quiet = cold(
        "$ErrorActionPreference='Continue'; Get-NetFirewallRule -DisplayName 'nothing'; "
        "@(Get-NetFirewallRule -DisplayName 'Zephyn_KSApp_*').Count");
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(console_text(quiet.out), "1\n");
    EXPECT_THAT(quiet.err, testing::StartsWith("#< CLIXML\r\n"));
    EXPECT_THAT(quiet.err, HasSubstr("<S S=\"Error\">No MSFT_NetFirewallRule objects found"));

    EXPECT_EQ(cold("$ErrorActionPreference='Stop'; Get-NetFirewallRule -DisplayName 'nothing'; Write-Output 'no'").out,
              "");
}

TEST_F(PowerShell, ASessionRunsOneCommandPerLineKeepsItsVariablesAndIsSilentAfterAParseError) {
    const auto session = world.machine.spawn(
        {"powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", "-"},
        {.piped = true});
    const auto exchange = [&](const std::string& line) {
        EXPECT_TRUE(session->write(line + "\r\n"));
        std::vector<std::string> lines;
        while (true) {
            const auto read = session->read_line(2s, {});
            if (read.status != ChildProcess::Line::Status::read) break;
            lines.push_back(read.bytes);
            if (lines.back() == "__END__\r") break;
        }
        return lines;
    };
    EXPECT_THAT(exchange("$n = 'Ethernet [USB]'; Write-Output $n; Write-Output '__END__'"),
                ElementsAre("Ethernet [USB]\r", "__END__\r"));
    EXPECT_THAT(exchange("Write-Output $n.Length; Write-Output '__END__'"), ElementsAre("14\r", "__END__\r"));
    EXPECT_THAT(exchange("Write-Output 'a; Write-Output '__END__'"), IsEmpty());
    EXPECT_TRUE(session->write("exit\r\n"));
    EXPECT_TRUE(session->wait(2s));
}

TEST_F(PowerShell, LoopsExitsWithWhatWasWrittenAndRemovesRoutesOnlyWithoutAsking) {
    world.firewall.add_route({12, "0.0.0.0/0"});
    const auto asked = cold("Get-NetRoute -InterfaceIndex 12 | Remove-NetRoute");
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_THAT(asked.err, HasSubstr("NonInteractive mode"));
    EXPECT_THAT(world.firewall.routes(), testing::SizeIs(1));

    const auto looped = cold(
        "try { foreach ($i in @(Get-NetAdapter)) { Write-Output $i.ifIndex; Get-NetRoute -InterfaceIndex $i.ifIndex "
        "-DestinationPrefix '0.0.0.0/0' | Remove-NetRoute -Confirm:$false } } catch { Write-Output 'caught'; exit 3 }");
    EXPECT_EQ(looped.exit_code, 0);
    EXPECT_EQ(looped.out, "12\r\n");
    EXPECT_THAT(world.firewall.routes(), IsEmpty());

    const auto ended = cold(
        "try { Write-Output 'a'; Get-NetRoute -InterfaceIndex 12 -ErrorAction Stop } catch { Write-Output 'b'; exit 3 "
        "}");
    EXPECT_EQ(ended.exit_code, 3);
    EXPECT_EQ(ended.out, "a\r\nb\r\n");
    EXPECT_EQ(cold("Write-Output 1 -OutputFormat:").exit_code, 1);
}

// What real PowerShell 7.6 printed for the same lines over cmdlets of the same enum types.
TEST_F(PowerShell, EnumMembersPrintTheirNamesAreFalseAtZeroAndCompareByConversion) {
    add_rule("Zephyn_KSApp_a");
    world.firewall.set_network_category("Public");
    world.firewall.set_profile("Domain", false);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"$c = (Get-NetConnectionProfile).NetworkCategory; [string]$c + ' ' + [int]$c", "Public 0"},
        {"(-not (Get-NetConnectionProfile).NetworkCategory)", "True"},
        {"($null -eq (Get-NetConnectionProfile).NetworkCategory)", "False"},
        {"((Get-NetConnectionProfile).NetworkCategory -eq 'public')", "True"},
        {"((Get-NetConnectionProfile).IPv4Connectivity -eq 4)", "True"},
        {"$r = Get-NetFirewallRule; [string]$r.Enabled + [int]$r.Enabled + [int]$r.Action + [int]$r.Direction",
         "True142"},
        {"((Get-NetFirewallRule).Enabled -eq $true)", "True"},
        {"(Get-NetFirewallRule | Set-NetFirewallRule -Enabled False); ((Get-NetFirewallRule).Enabled -eq $false)",
         "False"},
        {"((Get-NetFirewallRule).Enabled -eq 'False')", "True"},
        {"((Get-NetFirewallRule).Enabled -eq 'Nonsense')", "False"},
        {"Get-NetFirewallProfile -PolicyStore RSOP | ForEach-Object { [string]$_.Enabled + [int]$_.Enabled }",
         "NotConfigured2\r\nNotConfigured2\r\nNotConfigured2"},
        {"Get-NetFirewallProfile | ForEach-Object { [int][bool]$_.Enabled }", "0\r\n1\r\n1"},
        {"(Get-Service MpsSvc).Status -eq 'Running'", "True"},
    };
    for (const auto& [script, printed] : cases) {
        const auto run = cold(script);
        EXPECT_EQ(trim(run.out), printed) << script << "\n" << run.err;
    }
}

// Group policy outranks the local store: the active store shows its setting where it has one.
TEST_F(PowerShell, TheActiveStoreIsGroupPolicyOverTheLocalStore) {
    world.firewall.set_policy_profile("Public", false);
    world.firewall.set_profile("Private", false);
    const auto stores = cold(
        "foreach ($s in @('PersistentStore', 'RSOP', 'ActiveStore')) { Write-Output (@(Get-NetFirewallProfile "
        "-PolicyStore $s | ForEach-Object { $_.Name + '=' + $_.Enabled })) }");
    EXPECT_EQ(stores.out,
              "Domain=True\r\nPrivate=False\r\nPublic=True\r\nDomain=NotConfigured\r\nPrivate=NotConfigured\r\n"
              "Public=False\r\nDomain=True\r\nPrivate=False\r\nPublic=False\r\n");
    EXPECT_EQ(cold("Set-NetFirewallProfile -Profile Public -Enabled True -PolicyStore ActiveStore").exit_code, 1);
}

// Windows' encoder for page 850 keeps Latin-1, puts a look-alike for a typographic quote or dash, and "?" for the rest.
TEST_F(PowerShell, AWesternOemPageGivesLookAlikesAndQuestionMarks) {
    const std::string script =
        "Write-Output 'Bob\u2019\u2019s Wi-Fi \u2013 R\u00e9seau \u201cM\u201d \u0421\u0435\u0442\u044c \u4e2d'";
    // This computer's own page carries everything where it is UTF-8, as on Linux; Wine's is page 437.
    if (platform::from_oem(platform::to_oem("\u4e2d")) == "\u4e2d") {
        EXPECT_EQ(console_text(cold(script).out),
                  "Bob\u2019s Wi-Fi \u2013 R\u00e9seau \u201cM\u201d \u0421\u0435\u0442\u044c \u4e2d\n");
    }
    world.oem_page.set_page(850);
    EXPECT_EQ(console_text(cold(script).out), "Bob's Wi-Fi - R\u00e9seau \"M\" ???? ?\n");
    EXPECT_EQ(
        console_text(cold("[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes('\u0421\u0435\u0442\u044c'))").out),
        "0KHQtdGC0Yw=\n");
}

// Group policy's execution policy outranks -ExecutionPolicy Bypass for script files only.
TEST_F(PowerShell, GroupPolicysAllSignedRefusesScriptFilesButNotCommands) {
    const fs::path file = disk.path / "made.ps1";
    write_file(file, "New-NetFirewallRule -DisplayName 'from file' | Out-Null");
    const Arguments by_file{"powershell.exe", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File", path_text(file)};
    world.group_policy.set_execution_policy("AllSigned");
    const auto refused = world.machine.run(by_file, 15s);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(console_text(refused.err),
                testing::StartsWith("File " + path_text(file) + " cannot be loaded. The file " + path_text(file) +
                                    " is not digitally signed."));
    EXPECT_THAT(refused.err, HasSubstr("FullyQualifiedErrorId : UnauthorizedAccess"));
    EXPECT_THAT(names(), IsEmpty());

    EXPECT_EQ(cold("New-NetFirewallRule -DisplayName 'encoded' | Out-Null").exit_code, 0);
    const auto session = world.machine.spawn({"powershell.exe", "-NoProfile", "-Command", "-"}, {.piped = true});
    EXPECT_TRUE(session->write("New-NetFirewallRule -DisplayName 'typed' | Out-Null\r\nexit\r\n"));
    EXPECT_TRUE(session->wait(2s));
    EXPECT_THAT(names(), ElementsAre("encoded", "typed"));

    world.group_policy.set_execution_policy("RemoteSigned");
    EXPECT_EQ(world.machine.run(by_file, 15s).exit_code, 0);
    EXPECT_THAT(names(), ElementsAre("encoded", "typed", "from file"));
}

}  // namespace
}  // namespace zephyn
