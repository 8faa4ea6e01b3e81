// The PowerShell runner on real child processes: the sandbox's server runs the machine, and its relay, copied beside
// the tests as powershell(.exe), stands for PowerShell, so that the runner's command lines, pipes, script files and
// exit codes go through the real process runner.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "core/firewall/powershell.h"
#include "core/firewall/scripts.h"
#include "platform/environment.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class RealPowerShell : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_server.listening()); }

    /// The rules of the server's machine whose names start with "Real ".
    std::vector<std::string> rules() {
        const PsRun listed =
            powershell.run("Get-NetFirewallRule -DisplayName 'Real *' | Select-Object -ExpandProperty DisplayName");
        EXPECT_EQ(listed.code, 0) << listed.err;
        return split_lines(listed.out);
    }

    std::vector<fs::path> left_in_temp() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator{_machine_folder}) found.push_back(entry.path());
        return found;
    }

private:
    const SandboxServerProcess _server;
    const TempFolder _temp;
    const fs::path _machine_folder = _temp.path / "ProgramData";

protected:
    PowerShell powershell{get_process_runner(), get_clock(), _machine_folder, _server.relayed("powershell")};
};

TEST_F(RealPowerShell, ColdAndFileRunsCarryScriptOutputAndExitCodeAndLeaveNoFile) {
    const PsRun cold = powershell.run(
        "New-NetFirewallRule -DisplayName 'Real cold' -Direction Outbound -Action Block | "
        "Out-Null; Write-Output 'made cold'; exit 3");
    EXPECT_EQ(cold.code, 3) << cold.err;
    EXPECT_EQ(cold.out, "made cold\n");

    // A script of several lines, as the file run exists for.
    const PsRun file = powershell.run_file(
        "$name = 'Real file'\nNew-NetFirewallRule -DisplayName $name -Direction Outbound -Action Block | Out-Null\n"
        "Write-Output ('made ' + 'file')");
    EXPECT_EQ(file.code, 0) << file.err;
    EXPECT_EQ(file.out, "made file\n");
    EXPECT_THAT(left_in_temp(), IsEmpty());

    EXPECT_EQ(powershell.run_file("Write-Output 'failing'\nexit 7").code, 7);
    EXPECT_THAT(left_in_temp(), IsEmpty());

    EXPECT_THAT(rules(), ElementsAre("Real cold", "Real file"));
}

TEST_F(RealPowerShell, TheSessionAnswersEachCommandAndIsOpenedAgainAfterClose) {
    ASSERT_EQ(powershell.run("exit 0").code, 0);

    const auto made = powershell.run_persistent(
        "New-NetFirewallRule -DisplayName 'Real session' -Direction Outbound -Action Block | Out-Null; "
        "Write-Output 'one'; Write-Output 'two'");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->code, 0);
    EXPECT_EQ(made->out, "one\ntwo");

    // The same session still answers, and a command that throws is told apart.
    const auto counted = powershell.run_persistent(scripts::count_rules("Real "));
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->code, 0);
    EXPECT_EQ(counted->out, "1");
    const auto thrown =
        powershell.run_persistent("Set-NetFirewallRule -DisplayName 'Real none' -Enabled True -ErrorAction Stop");
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->code, 1);

    powershell.close();
    const auto again = powershell.run_persistent(scripts::set_rules_enabled("Real ", false));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, 0);
    EXPECT_EQ(again->out, "OK");

    EXPECT_THAT(rules(), ElementsAre("Real session"));
    const PsRun disabled = powershell.run(
        "Get-NetFirewallRule -DisplayName 'Real session' | Where-Object { $_.Enabled -eq 'False' } | Measure-Object | "
        "Select-Object -ExpandProperty Count");
    EXPECT_EQ(disabled.out, "1\n") << disabled.err;
}

}  // namespace
}  // namespace zephyn
