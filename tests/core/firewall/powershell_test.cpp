#include "core/firewall/powershell.h"

#include <gmock/gmock.h>

#include "core/firewall/scripts.h"
#include "platform/code_page.h"
#include "support/text.h"
#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class PowerShellRunner : public FirewallTest {
protected:
    PowerShell powershell{world.machine, clock, world.folders.MACHINE_DIR};

    std::vector<fs::path> script_files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator{world.folders.MACHINE_DIR}) found.push_back(entry.path());
        return found;
    }
};

TEST_F(PowerShellRunner, ColdAndFileRunsCarryTheScriptExactlyAndLeaveNoFile) {
    const std::string name = "Réseau ‘x’ — ok";
    const PsRun cold = powershell.run("New-NetFirewallRule -DisplayName " + scripts::quote(name) +
                                      " | Out-Null; Write-Output " + scripts::quote(name));
    EXPECT_EQ(cold.code, 0);
    EXPECT_THAT(names(), ElementsAre(name));
    // PowerShell writes its pipes in the OEM code page, which on Windows lacks the typographic quotes and the dash:
    // they come back as "?" there. On Linux that code page is UTF-8.
    EXPECT_EQ(cold.out, console_text(platform::to_oem(name + "\r\n")));
    EXPECT_THAT(cold.err, HasSubstr("#< CLIXML"));

    const PsRun file = powershell.run_file("$n = " + scripts::quote(name) +
                                           "\nNew-NetFirewallRule -DisplayName $n | Out-Null\nWrite-Output 'Réseau'");
    EXPECT_EQ(file.code, 0);
    EXPECT_THAT(names(), ElementsAre(name, name));
    // "é" is in the Western OEM code pages (437, 850) as in UTF-8.
    EXPECT_EQ(file.out, "Réseau\n");
    EXPECT_THAT(script_files(), IsEmpty());

    world.faults.inject("powershell", {.kind = Fault::Kind::stall, .times = 1});
    const Instant start = clock.now();
    EXPECT_EQ(powershell.run_file("Write-Output 1").code, 124);
    EXPECT_EQ(clock.now() - start, 15s);
    EXPECT_THAT(log.text(), HasSubstr("PowerShell (-File) timed out after 15s"));
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());
    EXPECT_THAT(script_files(), IsEmpty());

    world.machine.uninstall("powershell");
    EXPECT_EQ(powershell.run("Write-Output 1").code, 127);
    const PsRun missing = powershell.run_file("Write-Output 1");
    EXPECT_EQ(missing.code, 127);
    EXPECT_EQ(missing.err, "powershell.exe not found");
    EXPECT_THAT(script_files(), IsEmpty());
    EXPECT_EQ(powershell.run_persistent("Write-Output 1"), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("Failed to open persistent PowerShell session"));
}

TEST_F(PowerShellRunner, AMachineFolderThatCannotBeMadeSafeIsAFailureOfTheFileRun) {
    write_file(disk.path / "a file", "");
    // A machine without ProgramData, and a folder that cannot be made.
    for (const fs::path& folder : {fs::path{}, disk.path / "a file" / "Zephyn"}) {
        SCOPED_TRACE(path_text(folder));
        PowerShell nowhere{world.machine, clock, folder};
        const PsRun run = nowhere.run_file("Write-Output 1");
        EXPECT_EQ(run.code, 1);
        EXPECT_THAT(log.text(), HasSubstr("PowerShell (-File) run failed: "));
        EXPECT_EQ(starts(), 0U);
    }
}

TEST_F(PowerShellRunner, ScriptsThatAKilledProcessLeftGoWhenTheNextOneBegins) {
    // One process runs at a time, so what lies there when it begins is a dead one's; anything else stays.
    const fs::path left = world.folders.MACHINE_DIR / "trk_ks_0123456789abcdef.ps1";
    const fs::path other = world.folders.MACHINE_DIR / "notes.txt";
    write_file(left, "Remove-NetFirewallRule");
    write_file(other, "kept");
    const PowerShell next{world.machine, clock, world.folders.MACHINE_DIR};
    EXPECT_FALSE(file_exists(left));
    EXPECT_EQ(read_file(other), "kept");
}

TEST_F(PowerShellRunner, TheSessionIsOpenedOnceAndSurvivesAThrowButNotASilence) {
    const auto first = powershell.run_persistent("Write-Output '  OK  '; Write-Output ''; Write-Output 'b'");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 0);
    EXPECT_EQ(first->out, "OK\n\nb");

    world.faults.inject("Set-NetFirewallRule", {.times = 1});
    const auto thrown = powershell.run_persistent(
        "Write-Output 'before'; Set-NetFirewallRule -DisplayName 'x' -Enabled True -ErrorAction Stop");
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->code, 1);
    EXPECT_EQ(thrown->out, "before");
    EXPECT_THAT(log.text(), HasSubstr("Persistent PS error: Set-NetFirewallRule"));
    EXPECT_EQ(starts(), 1U);

    // A command that does not parse gets no end marker: the wait ends at its deadline and the session goes.
    const Instant start = clock.now();
    EXPECT_EQ(powershell.run_persistent("Write-Output 'unclosed"), std::nullopt);
    EXPECT_EQ(clock.now() - start, PowerShell::SESSION_TIMEOUT);
    EXPECT_THAT(log.text(), HasSubstr("Persistent PS: sentinel not seen; dropping session"));
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());

    ASSERT_TRUE(powershell.run_persistent("Write-Output 1"));
    EXPECT_EQ(starts(), 2U);
    // Nor does a reply of more lines than any command of ours writes.
    const std::vector<std::string> many(PowerShell::SESSION_LINES, "1");
    EXPECT_EQ(powershell.run_persistent("Write-Output " + join(many, ",")), std::nullopt);
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());
    powershell.close();
    powershell.close();
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());
}

TEST_F(PowerShellRunner, ASessionThatEndsUnderAnExchangeIsDroppedAndAWaitCanBeCancelled) {
    ASSERT_TRUE(powershell.run_persistent("Write-Output 1"));
    world.machine.processes("powershell").at(0)->kill();
    ASSERT_TRUE(powershell.run_persistent("Write-Output 2"));
    EXPECT_EQ(starts(), 2U);

    world.faults.inject("Write-Output", {.kind = Fault::Kind::stall, .matching = "'slow'"});
    std::stop_source cancel;
    world.faults.inject("Get-NetAdapter", {.kind = Fault::Kind::none, .on_hit = [&] { cancel.request_stop(); }});
    const Instant start = clock.now();
    EXPECT_EQ(powershell.run_persistent("Get-NetAdapter | Out-Null; Write-Output 'slow'", cancel.get_token()),
              std::nullopt);
    EXPECT_EQ(clock.now(), start);
    EXPECT_THAT(world.machine.processes("powershell"), IsEmpty());
}

TEST(CleanPsError, GivesTheFirstPlainLineOrTheFirstErrorRecord) {
    const std::string long_line(250, 'e');
    const std::string clixml_error =
        "#< CLIXML\r\n<Objs Version=\"1.1.0.1\"><Obj S=\"progress\" RefId=\"0\"></Obj><S S=\"Error\">Access is "
        "denied._x000D__x000A_</S></Objs>";
    const std::string clixml_only = "#< CLIXML\r\n<Objs Version=\"1.1.0.1\"><Obj S=\"progress\"></Obj></Objs>";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "(no error message)"},
        {"Access is denied.\r\n", "Access is denied."},
        {"\r\n  <x>\r\n  second line  \r\n", "second line"},
        {long_line, long_line.substr(0, 200)},
        {clixml_error, "Access is denied. "},
        {clixml_only, clixml_only},
    };
    for (const auto& [err, cleaned] : cases) EXPECT_EQ(clean_ps_error(err), cleaned) << err;
}

}  // namespace
}  // namespace zephyn
