#include <atomic>

#include "support/windows_path.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using Outcome = ProcessResult::Outcome;

class SandboxMachine : public SimulationTest {};

// A real caller that gives up on a program ends it and waits for its end, so nothing that the program does comes after
// the run has returned; what it did before its end stays done.
TEST_F(SandboxMachine, ARunGivenUpOnReturnsOnlyOnceItsProgramHasEnded) {
    std::atomic<bool> finished{false};
    // Busy for two seconds with a call that it does not break off, as a program in the middle of a system call is.
    world.machine.install("busy", [&](sandbox::Process&) {
        clock.sleep(2s);
        finished = true;
        return 0;
    });
    const struct {
        const char* name;
        Duration timeout;
        bool stopped;
        Outcome outcome;
    } cases[] = {
        {"cancelled", 10s, true, Outcome::cancelled},
        {"timed out", 500ms, false, Outcome::timed_out},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        finished = false;
        std::stop_source stop;
        const Thread giver_up = start_thread("giver-up", [&, stopped = row.stopped] {
            clock.sleep(500ms);
            if (stopped) stop.request_stop();
        });
        const Instant begun = clock.now();
        const ProcessResult result = world.machine.run({"busy.exe"}, row.timeout, stop.get_token());
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_TRUE(finished);
        EXPECT_GE(clock.now() - begun, 2s);
        giver_up.join(clock);
    }
}

// A non-administrator may write the user's profile and a folder made under C:\, not Windows' folders or Program
// Files; a program named without a folder is found as Windows finds it, the user's PATH last.
TEST_F(SandboxMachine, TheUserPlantsOnlyWhereANonAdministratorMayWriteAndABareNameFindsItLast) {
    const struct {
        std::string path;
        bool may;
    } folders[] = {
        {R"(C:\Users\user\AppData\Local\Microsoft\WindowsApps\dotnet.exe)", true},
        {R"(C:\Users\user\AppData\Local\Temp\wg.exe)", true},
        {R"(C:\Zephyn\wg.exe)", true},
        {R"(C:\Windows\System32\curl.exe)", false},
        {R"(C:\Program Files\dotnet\dotnet.exe)", false},
        {R"(c:\program files\..\Program Files\WireGuard\wg.exe)", false},
        {R"(C:\ProgramData\Zephyn\script.ps1)", false},
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.path);
        EXPECT_EQ(world.machine.plant_file(folder.path, "x"), folder.may);
        EXPECT_EQ(world.machine.file(folder.path).has_value(), folder.may);
    }

    world.machine.uninstall("dotnet");
    const std::string planted = windows_path::join(sandbox::Machine::WINDOWS_APPS, "dotnet.exe");
    ASSERT_TRUE(world.machine.plant(planted, [](sandbox::Process& process) { return process.print("planted"), 7; }));
    EXPECT_EQ(world.machine.run({"dotnet", "--info"}, 10s).exit_code, 7);
    EXPECT_EQ(world.machine.run({planted}, 10s).exit_code, 7);
    EXPECT_EQ(world.machine.run({R"(C:\Program Files\dotnet\dotnet.exe)"}, 10s).outcome, Outcome::not_found);
    // An installed program is found first.
    world.machine.install("dotnet", [](sandbox::Process&) { return 0; });
    EXPECT_EQ(world.machine.run({"dotnet"}, 10s).exit_code, 0);
}

}  // namespace
}  // namespace zephyn
