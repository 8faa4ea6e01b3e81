#include "core/connection/readiness.h"

#include <gmock/gmock.h>

#include "platform/admin.h"
#include "platform/programs.h"
#include "platform/user_files.h"
#include "support/dates.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using sandbox::DriverServices;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Checks = std::vector<std::pair<std::string, int>>;

class Readiness : public SimulationTest {
protected:
    Readiness() { write_file(to_path(proxifyre_exe), "MZ program"); }

    /// The one report in the folder, and its text.
    std::pair<std::string, std::string> written() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator{diag}) found.push_back(entry.path());
        EXPECT_EQ(found.size(), 1U);
        if (found.empty()) return {};
        return {path_text(found.front().filename()), read_file(found.front())};
    }

    std::string stamp() const { return format_time(clock.wall(), Zone::local, "%Y%m%d-%H%M%S"); }

    const fs::path diag = world.folders.LOGS_DIR.parent_path() / "diag";
    const std::string proxifyre_exe = path_text(disk.path / "ProxiFyre.exe");
    const ServerEntry server{.region = "BR-1", .display_name = "BR BR-1", .socks5_host = "10.66.68.1"};
    SplitReadiness readiness{world.machine, clock, world.folders.LOGS_DIR};
};

TEST_F(Readiness, TheReportFileListsTheChecksAndWhatIsMissing) {
    struct Case {
        ReadinessReport report;
        ServerEntry server;
        std::vector<std::string> lines;
    };
    const std::string head = "Zephyn split preflight \u2014 " + stamp();
    const std::vector<Case> cases{
        {{.checks =
              {{"firewall_enforcing", 1}, {"admin", 1}, {"ndisrd_driver", 1}, {"proxifyre_exe", 1}, {"dotnet", 1}}},
         server,
         {head, "server=BR-1 socks=10.66.68.1:1080", "", "checks (1=ok):", "  firewall_enforcing         1",
          "  admin                      1", "  ndisrd_driver              1", "  proxifyre_exe              1",
          "  dotnet                     1"}},
        {{.checks = {{"admin", 0},
                     {"ndisrd_driver", 0},
                     {"proxifyre_exe", 0},
                     {"dotnet", 1},
                     {"a_name_longer_than_the_column", 1}},
          .fatal = {"ndisrd", "proxifyre_exe"}},
         ServerEntry{.socks5_port = 1081},
         {head, "server=? socks=10.66.66.1:1081", "", "checks (1=ok):", "  admin                      0",
          "  ndisrd_driver              0", "  proxifyre_exe              0", "  dotnet                     1",
          "  a_name_longer_than_the_column 1", "FATAL missing: ndisrd, proxifyre_exe"}},
        {{}, server, {head, "server=BR-1 socks=10.66.68.1:1080", "", "checks (1=ok):"}},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> path = readiness.write_report(c.report, c.server);
        const auto [name, text] = written();
        EXPECT_EQ(name, "split-preflight-" + stamp() + ".txt");
        EXPECT_EQ(path, diag / to_path(name));
        EXPECT_EQ(text, join(c.lines, "\r\n"));
        EXPECT_THAT(log.text(), HasSubstr("split preflight report -> " + path_text(diag / to_path(name))));
        fs::remove_all(diag);
    }
}

TEST_F(Readiness, AReportThatCannotBeWrittenIsLogged) {
    write_file(diag, "a file where the folder should be");
    EXPECT_EQ(readiness.write_report({.checks = {{"admin", 1}}}, server), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("writing split diag report raised"));
}

TEST_F(Readiness, AReportIsNotWrittenThroughALinkInTheUserFolder) {
    const fs::path outside = disk.path / "elsewhere";
    create_folders(outside);
    write_file(outside / "hosts", "127.0.0.1 localhost");
    platform::confine_user_folder(world.folders.LOGS_DIR.parent_path());
    const ScopeGuard unconfine{[] { platform::confine_user_folder({}); }};
    // At the folder, and at the report's own name.
    const std::pair<fs::path, fs::path> plants[] = {
        {diag, outside},
        {diag / to_path("split-preflight-" + stamp() + ".txt"), outside / "hosts"},
    };
    for (const auto& [at, to] : plants) {
        fs::remove_all(diag);
        create_folders(at.parent_path());
        std::error_code error;
        fs::is_directory(to) ? fs::create_directory_symlink(to, at, error) : fs::create_symlink(to, at, error);
        if (error) GTEST_SKIP() << "this system does not let the test make a link";
        EXPECT_EQ(readiness.write_report({.checks = {{"admin", 1}}}, server), std::nullopt);
        EXPECT_EQ(read_file(outside / "hosts"), "127.0.0.1 localhost");
        EXPECT_EQ(std::distance(fs::directory_iterator{outside}, fs::directory_iterator{}), 1);
        EXPECT_THAT(log.text(), HasSubstr("Refused to "));
    }
}

TEST_F(Readiness, TheChecksProbeTheMachine) {
    const int admin = platform::is_user_an_admin() ? 1 : 0;
    const ReadinessReport ready = readiness.check(1, proxifyre_exe);
    EXPECT_EQ(
        ready.checks,
        (Checks{
            {"firewall_enforcing", 1}, {"admin", admin}, {"ndisrd_driver", 1}, {"proxifyre_exe", 1}, {"dotnet", 1}}));
    EXPECT_THAT(ready.fatal, IsEmpty());
    EXPECT_THAT(log.text(), HasSubstr("preflight proxifyre_exe          = 1 " + proxifyre_exe));
    EXPECT_THAT(log.text(), HasSubstr("preflight ndisrd_driver          = 1 \n"));
    EXPECT_EQ(world.machine.history("sc"),
              (std::vector<Arguments>{{platform::system_program("sc.exe"), "query", "ndisrd"}}));
    EXPECT_EQ(world.machine.history("dotnet"),
              (std::vector<Arguments>{{platform::program_files_program("dotnet\\dotnet.exe"), "--list-runtimes"}}));

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string exe;
        Checks checks;
        std::vector<std::string> fatal;
    };
    const std::vector<Case> cases{
        {"driver stopped, program empty",
         [&] {
             world.drivers.install("ndisrd", DriverServices::State::stopped);
             write_file(to_path(proxifyre_exe), "");
         },
         proxifyre_exe,
         {{"admin", admin}, {"ndisrd_driver", 0}, {"proxifyre_exe", 0}, {"dotnet", 1}},
         {"ndisrd", "proxifyre_exe"}},
        {"driver not installed, no program named",
         [&] { world.drivers.uninstall("ndisrd"); },
         "",
         {{"admin", admin}, {"ndisrd_driver", 0}, {"proxifyre_exe", 0}, {"dotnet", 1}},
         {"ndisrd", "proxifyre_exe"}},
        {"program is a folder, sc missing",
         [&] { world.faults.inject("sc", {.kind = Fault::Kind::absent}); },
         path_text(disk.path),
         {{"admin", admin}, {"ndisrd_driver", 0}, {"proxifyre_exe", 0}, {"dotnet", 1}},
         {"ndisrd", "proxifyre_exe"}},
        {"no .NET",
         [&] { world.faults.inject("dotnet", {.kind = Fault::Kind::absent}); },
         proxifyre_exe,
         {{"admin", admin}, {"ndisrd_driver", 1}, {"proxifyre_exe", 1}, {"dotnet", 0}},
         {}},
        {"no runtime listed",
         [&] { world.faults.inject("dotnet", {.kind = Fault::Kind::rubbish, .output = "\r\n"}); },
         proxifyre_exe,
         {{"admin", admin}, {"ndisrd_driver", 1}, {"proxifyre_exe", 1}, {"dotnet", 0}},
         {}},
        {"sc hangs, dotnet fails",
         [&] {
             world.faults.inject("sc", {.kind = Fault::Kind::stall});
             world.faults.inject("dotnet", {.kind = Fault::Kind::fail, .output = "Microsoft.NETCore.App 8.0.11"});
         },
         proxifyre_exe,
         {{"admin", admin}, {"ndisrd_driver", 0}, {"proxifyre_exe", 1}, {"dotnet", 0}},
         {"ndisrd"}},
    };
    for (const Case& c : cases) {
        world.drivers.install("ndisrd");
        write_file(to_path(proxifyre_exe), "MZ program");
        world.faults.lift_all();
        c.arrange();
        const ReadinessReport report = readiness.check(std::nullopt, c.exe);
        EXPECT_EQ(report.checks, c.checks) << c.name;
        EXPECT_EQ(report.fatal, c.fatal) << c.name;
    }
}

TEST_F(Readiness, ARunWritesTheReportAndNamesWhatIsFatal) {
    world.drivers.install("ndisrd", DriverServices::State::stopped);
    readiness.run(server, 0, path_text(disk.path / "missing.exe"));
    const auto [name, text] = written();
    EXPECT_THAT(text, HasSubstr("  firewall_enforcing         0\r\n"));
    EXPECT_THAT(text, HasSubstr("  ndisrd_driver              0\r\n"));
    EXPECT_THAT(text, testing::EndsWith("\r\nFATAL missing: ndisrd, proxifyre_exe"));
    EXPECT_THAT(log.text(), HasSubstr("split foundation report FATAL: ['ndisrd', 'proxifyre_exe']"));

    fs::remove_all(diag);
    world.drivers.install("ndisrd");
    readiness.run(server, std::nullopt, proxifyre_exe);
    EXPECT_THAT(written().second, Not(HasSubstr("FATAL")));
}

using SplitFirewall = FirewallTest;

TEST_F(SplitFirewall, ThePreflightEnablesTheFirewallWhenItDoesNotEnforce) {
    EXPECT_EQ(ensure_firewall_for_split(kill_switch), 1);
    EXPECT_THAT(log.text(), HasSubstr("preflight firewall_enforcing = 1 active="));
    EXPECT_THAT(log.text(), Not(HasSubstr("firewall_enforcing_after_fix")));
    EXPECT_THAT(world.machine.history("powershell"), testing::SizeIs(1));

    world.firewall.set_network_category("Public");
    world.firewall.set_profile("Public", false);
    EXPECT_EQ(ensure_firewall_for_split(kill_switch), 1);
    EXPECT_THAT(log.text(), HasSubstr("preflight firewall_enforcing = 0 active=Public profiles={'Domain': 1, "
                                      "'Private': 1, 'Public': 0}"));
    EXPECT_THAT(log.text(), HasSubstr("preflight firewall_enforcing_after_fix = 1 firewall enabled"));
    EXPECT_TRUE(kill_switch.firewall_state().enforcing);

    world.firewall.set_profile("Public", false);
    world.faults.inject("Set-NetFirewallProfile", {.output = "Access is denied."});
    EXPECT_EQ(ensure_firewall_for_split(kill_switch), 0);
    EXPECT_THAT(log.text(), HasSubstr("preflight firewall_enforcing_after_fix = 0 could not enable firewall"));

    world.machine.uninstall("powershell");
    EXPECT_EQ(ensure_firewall_for_split(kill_switch), 0);
}

}  // namespace
}  // namespace zephyn
