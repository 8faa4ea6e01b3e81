#include "core/split/process_control.h"

#include "support/cancel.h"
#include "support/files.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Answers every command the same way, and keeps them.
struct ScriptedRunner final : ProcessRunner {
    ProcessResult answer;
    std::vector<Arguments> commands;

    ProcessResult run(const Arguments& command, Duration, std::stop_token) override {
        commands.push_back(command);
        return answer;
    }
    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions&) override {
        throw SpawnError{ProcessResult::unfinished(ProcessResult::Outcome::not_found, command.at(0))};
    }
};

ProcessResult exited(int code, std::string out, std::string err = {}) {
    return {.outcome = ProcessResult::Outcome::exited, .exit_code = code, .out = out, .err = err};
}

TEST(ProcessControlParsing, CountsKilledOrphansAndFindsImagesAsTheToolsWordItInAnyLanguage) {
    struct Row {
        ProcessResult answer;
        int killed;
    };
    const ProcessResult timed_out = ProcessResult::unfinished(ProcessResult::Outcome::timed_out, "taskkill");
    for (const Row& row : {
             Row{exited(0,
                        "SUCCESS: The process \"ProxiFyre.exe\" with PID 8 has been terminated.\r\n"
                        "SUCCESS: The process \"ProxiFyre.exe\" with PID 9 has been terminated.\r\n"),
                 2},
             Row{exited(0, "", "SUCCESS: one\r\n"), 1},
             Row{exited(0, "\xc3\x89xito: se termin\xc3\xb3 el proceso\r\n\xc3\x89xito: otro\r\n"), 2},
             Row{exited(0, "done"), 1},
             Row{exited(128, "ERROR: The process \"ProxiFyre.exe\" not found.\r\n"), 0},
             Row{timed_out, 0},
         }) {
        sandbox::VirtualClock clock;
        ScriptedRunner runner;
        runner.answer = row.answer;
        EXPECT_EQ(ProcessControl(runner, clock).kill_orphan_proxifyre(), row.killed) << row.answer.out;
        EXPECT_THAT(runner.commands,
                    ElementsAre(Arguments{R"(C:\Windows\System32\taskkill.exe)", "/F", "/IM", "ProxiFyre.exe"}));
    }

    struct Listed {
        ProcessResult answer;
        std::string image;
        bool running;
    };
    for (const Listed& row : {
             Listed{exited(0, "\"msedge.exe\",\"1234\",\"Console\",\"1\",\"12,345 K\"\r\n"), "MSEDGE.EXE", true},
             Listed{exited(0, "\"msedge.exe.bak\",\"1234\",\"Console\",\"1\",\"12,345 K\"\r\n"), "msedge.exe", false},
             Listed{exited(0, "INFO: No tasks are running which match the specified criteria.\r\n"), "msedge.exe",
                    false},
             Listed{exited(1, "ERROR: The search filter cannot be recognized.\r\n"), "chrome.exe", false},
             Listed{timed_out, "chrome.exe", true},
         }) {
        sandbox::VirtualClock clock;
        ScriptedRunner runner;
        runner.answer = row.answer;
        EXPECT_EQ(ProcessControl(runner, clock).is_image_running(row.image), row.running) << row.answer.out;
        EXPECT_THAT(runner.commands, ElementsAre(Arguments{R"(C:\Windows\System32\tasklist.exe)", "/FI",
                                                           "IMAGENAME eq " + row.image, "/FO", "CSV", "/NH"}));
    }
}

TEST(ProcessControlParsing, MainBrowsersAreKeptInOrderWithRepeats) {
    EXPECT_THAT(ProcessControl::main_browser_paths({"C:\\Google\\CHROME.EXE", "msedge.exe", "C:/x/notepad.exe",
                                                    "D:\\Mozilla\\firefox.exe", "msedge.exe", "chrome.exe.bak"}),
                ElementsAre("C:\\Google\\CHROME.EXE", "msedge.exe", "D:\\Mozilla\\firefox.exe", "msedge.exe"));
    EXPECT_THAT(ProcessControl::main_browser_paths({}), IsEmpty());
}

class ClosingApps : public SimulationTest {
protected:
    int taskkills(bool forced) const {
        int count = 0;
        for (const Arguments& command : world.machine.history("taskkill")) count += (command.at(1) == "/F") == forced;
        return count;
    }
    ProcessControl control{world.machine, clock};
};

TEST(ClosingProtectedApps, AreAskedThenForcedAndWhatSurvivesIsNamed) {
    struct Row {
        std::string image;
        std::vector<std::string> ignores;
        std::vector<std::string> survivors;
        int asked;
        int forced;
    };
    for (const Row& row : {
             Row{"msedge.exe", {}, {}, 1, 0},
             Row{"chrome.exe", {"WM_CLOSE"}, {}, 1, 1},
             Row{"firefox.exe", {"WM_CLOSE", "TerminateProcess"}, {"firefox.exe"}, 1, 1},
         }) {
        Simulation sim;
        const auto browser = sim.world.machine.spawn({"C:\\Browsers\\" + row.image}, {});
        const std::string tool = row.image.substr(0, row.image.size() - 4);
        for (const std::string& call : row.ignores) sim.world.faults.inject(tool, Fault{.matching = call});
        const Instant began = sim.clock.now();

        EXPECT_EQ(ProcessControl(sim.world.machine, sim.clock).close_protected_apps({" " + row.image, row.image}),
                  row.survivors);
        std::array<int, 2> kills{};
        for (const Arguments& command : sim.world.machine.history("taskkill")) ++kills.at(command.at(1) == "/F");
        EXPECT_EQ(kills[0], row.asked) << row.image;
        EXPECT_EQ(kills[1], row.forced) << row.image;
        if (row.forced > 0) {
            EXPECT_GE(sim.clock.now() - began, 4s) << "the grace time comes first";
        }
        if (!row.survivors.empty()) {
            EXPECT_THAT(sim.log.text(),
                        HasSubstr("STOP: protected app(s) still running after force-kill: ['firefox.exe']"));
        }
        sim.world.shut_down();
        sim.clock.settle();
    }
}

TEST_F(ClosingApps, AProgramWithALongNameIsFoundAndClosed) {
    // tasklist's table cuts "StarRacerChampionship.exe" (26 characters) and longer names at 25.
    for (const std::string image : {"StarRacerChampionship.exe", "StarRacerChampionshipEdition2.exe"}) {
        const std::string tool = image.substr(0, image.size() - 4);
        world.machine.install(tool, [this](sandbox::Process& process) {
            const EitherStop closed{process.killed(), process.close_asked()};
            clock.sleep(FOREVER, closed.token());
            return 0;
        });
        const auto game = world.machine.spawn({"C:\\Games\\" + image}, {});
        clock.settle();
        ASSERT_EQ(world.machine.processes(tool).size(), 1U) << image;
        const int asked = taskkills(false);

        EXPECT_THAT(control.close_protected_apps({image}), IsEmpty()) << image;
        EXPECT_THAT(world.machine.processes(tool), IsEmpty()) << image;
        EXPECT_EQ(taskkills(false), asked + 1) << image;
    }
}

TEST_F(ClosingApps, NothingToCloseRunsNoCommand) {
    EXPECT_THAT(control.close_protected_apps({"", "  "}), IsEmpty());
    EXPECT_THAT(world.machine.history(), IsEmpty());
    EXPECT_THAT(control.close_protected_apps({"msedge.exe"}), IsEmpty());
    EXPECT_EQ(taskkills(false) + taskkills(true), 0);
}

TEST_F(ClosingApps, OrphanProxiFyresAreKilledWhoeverStartedThem) {
    EXPECT_EQ(control.kill_orphan_proxifyre(), 0);
    write_file(world.folders.BASE_DIR / "ProxiFyre" / "app-config.json", "{}");
    std::vector<std::shared_ptr<ChildProcess>> copies;
    copies.reserve(2);
    for (int copy = 0; copy < 2; ++copy) {
        copies.push_back(world.machine.spawn({"C:\\Zephyn\\ProxiFyre\\ProxiFyre.exe"},
                                             {.working_dir = world.folders.BASE_DIR / "ProxiFyre"}));
    }
    clock.settle();
    ASSERT_EQ(world.machine.processes("proxifyre").size(), 2);
    EXPECT_EQ(control.kill_orphan_proxifyre(), 2);
    EXPECT_THAT(world.machine.processes("proxifyre"), IsEmpty());
    EXPECT_THAT(log.text(), HasSubstr("Killed 2 orphan ProxiFyre process(es) at startup"));
}

}  // namespace
}  // namespace zephyn
