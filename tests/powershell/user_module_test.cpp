// A module in the user's own folder under real PowerShell 7. PowerShell puts that folder first on PSModulePath as it
// starts, whatever PSModulePath it was given, so that a module there answers for a cmdlet that a script finds by
// auto-loading; the client's scripts find theirs on the module path that the client gives them alone.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "core/firewall/powershell.h"
#include "support/files.h"
#include "support/process.h"
#include "tests/harness/temp_folder.h"
#include "tests/powershell/real_pwsh.h"

namespace zephyn {
namespace {

/// A module that defines Get-NetFirewallRule to print `answer`.
void write_module(const fs::path& folder, const std::string& answer) {
    create_folders(folder / "NetSecurity");
    write_file(folder / "NetSecurity" / "NetSecurity.psm1",
               fmt::format("function Get-NetFirewallRule {{ Write-Output '{}' }}\nExport-ModuleMember -Function "
                           "Get-NetFirewallRule\n",
                           answer));
}

TEST(UserModule, AModuleInTheUsersFolderAnswersForNoCmdletInAnyMode) {
    const std::string pwsh = find_pwsh();
    if (pwsh.empty()) {
        if (pwsh_required()) FAIL() << NO_PWSH;
        GTEST_SKIP() << NO_PWSH;
    }
    const TempFolder folder;
    const fs::path home = folder.path / "home";
    const fs::path system = folder.path / "system modules";
    // Where pwsh on Linux keeps the user's own modules, as Documents\PowerShell\Modules on Windows.
    write_module(home / ".local" / "share" / "powershell" / "Modules", "planted");
    write_module(system, "system");
    create_folders(folder.path / "temp");

    // PowerShell is given the system's folder alone, as the client's children are.
    const fs::path wrapper = folder.path / "pwsh";
    write_file(wrapper, fmt::format("#!/bin/sh\nexport TERM=dumb HOME='{}' PSModulePath='{}' "
                                    "POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off\nexec '{}' \"$@\"\n",
                                    path_text(home), path_text(system), pwsh));
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::string module_path = path_text(system) + ":" + own_modules(pwsh);
    PowerShell powershell{get_process_runner(), get_clock(), folder.path / "temp", path_text(wrapper), module_path};

    const PsRun cold = powershell.run("Get-NetFirewallRule");
    EXPECT_EQ(cold.out, "system\n") << cold.err;
    const PsRun file = powershell.run_file("Get-NetFirewallRule");
    EXPECT_EQ(file.out, "system\n") << file.err;
    const auto session = powershell.run_persistent("Get-NetFirewallRule");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->out, "system");
    powershell.close();
}

}  // namespace
}  // namespace zephyn
