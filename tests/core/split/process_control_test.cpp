#include "core/split/process_control.h"

#include "platform/process_table.h"
#include "platform/programs.h"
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
    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string&) override {
        return listed;
    }
    std::optional<std::vector<platform::RunningProcess>> listed;
};

ProcessResult exited(int code, std::string out, std::string err = {}) {
    return {.outcome = ProcessResult::Outcome::exited, .exit_code = code, .out = out, .err = err};
}

TEST(ProcessControlParsing, KillsOnlyOurOwnProxiFyreByIdAndCountsWhatWentInAnyLanguage) {
    const std::string ours = "C:\\Program Files\\Zephyn\\ProxiFyre\\ProxiFyre.exe";
    const std::uint32_t here = platform::current_session();
    using platform::RunningProcess;
    const std::vector<RunningProcess> machine{
        {8, here, ours},
        {9, here, "c:/program files/zephyn/./ProxiFyre/PROXIFYRE.EXE"},
        {10, here, "C:\\Users\\u\\AppData\\Local\\Temp\\ProxiFyre.exe"},
        {11, here + 1, ours},
        {12, std::nullopt, ours},
        {13, here, ""},
    };
    const Arguments by_id{platform::system_program("taskkill.exe"), "/F", "/PID", "8", "/PID", "9"};
    struct Row {
        std::optional<std::vector<RunningProcess>> listed;
        ProcessResult answer;
        int killed;
        std::vector<Arguments> commands;
    };
    const ProcessResult timed_out = ProcessResult::unfinished(ProcessResult::Outcome::timed_out, "taskkill");
    for (const Row& row : {
             Row{machine, exited(0, "SUCCESS: The process with PID 8 has been terminated.\r\n"), 2, {by_id}},
             Row{machine,
                 exited(1, "SUCCESS: The process with PID 8 has been terminated.\r\n",
                        "ERROR: The process with PID 9 could not be terminated.\r\n"),
                 1,
                 {by_id}},
             Row{machine, exited(1, "\xc3\x89xito: se termin\xc3\xb3 el proceso con PID 8.\r\n"), 1, {by_id}},
             Row{machine, exited(128, "", "ERROR: The process \"8\" not found.\r\n"), 0, {by_id}},
             Row{machine, timed_out, 0, {by_id}},
             Row{std::vector<RunningProcess>{machine.begin() + 2, machine.end()}, exited(0, ""), 0, {}},
             Row{std::nullopt, exited(0, ""), 0, {}},
         }) {
        sandbox::VirtualClock clock;
        ScriptedRunner runner;
        runner.listed = row.listed;
        runner.answer = row.answer;
        EXPECT_EQ(ProcessControl(runner, clock).kill_orphan_proxifyre(ours), row.killed) << row.answer.out;
        EXPECT_EQ(runner.commands, row.commands) << row.answer.out;
        EXPECT_EQ(ProcessControl(runner, clock).runs_here(ours), !row.commands.empty());
    }
}

TEST(ProcessControlParsing, FindsImagesOfThisSessionAsTheToolsWordIt) {
    const ProcessResult timed_out = ProcessResult::unfinished(ProcessResult::Outcome::timed_out, "tasklist");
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
        EXPECT_THAT(
            runner.commands,
            ElementsAre(Arguments{platform::system_program("tasklist.exe"), "/FI", "IMAGENAME eq " + row.image, "/FI",
                                  "SESSION eq " + std::to_string(platform::current_session()), "/FO", "CSV", "/NH"}));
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

TEST_F(ClosingApps, OnlyTheBrowsersOfThisSessionAreClosed) {
    const std::uint32_t elsewhere = platform::current_session() + 1;
    for (const bool heeds_close : {true, false}) {
        if (!heeds_close) world.faults.inject("msedge", Fault{.matching = "WM_CLOSE"});
        const auto others = world.machine.start_in_session(elsewhere, {"C:\\Browsers\\msedge.exe"});
        clock.settle();
        // Another user's browser alone: nothing of this session runs, so nothing is asked to close.
        EXPECT_THAT(control.close_protected_apps({"msedge.exe"}), IsEmpty());
        EXPECT_FALSE(others->exit_code());

        const auto ours = world.machine.spawn({"C:\\Browsers\\msedge.exe"}, {});
        clock.settle();
        EXPECT_THAT(control.close_protected_apps({"msedge.exe"}), IsEmpty()) << heeds_close;
        EXPECT_TRUE(ours->exit_code()) << heeds_close;
        EXPECT_FALSE(others->exit_code()) << "another user's browser, heeds close " << heeds_close;
        others->kill();
        world.faults.lift_all();
    }
}

TEST_F(ClosingApps, OnlyOurOwnOrphanProxiFyresAreKilled) {
    const std::filesystem::path folder = world.folders.BASE_DIR / "ProxiFyre";
    const std::string ours = path_text(folder / "ProxiFyre.exe");
    EXPECT_EQ(control.kill_orphan_proxifyre(ours), 0);
    write_file(folder / "app-config.json", "{}");
    write_file(world.folders.TEMP_DIR / "app-config.json", "{}");
    const std::uint32_t here = platform::current_session();
    const std::vector<std::shared_ptr<sandbox::Process>> own{world.machine.start_in_session(here, {ours}, folder),
                                                             world.machine.start_in_session(here, {ours}, folder)};
    const std::vector<std::shared_ptr<sandbox::Process>> not_ours{
        world.machine.start_in_session(here, {path_text(world.folders.TEMP_DIR / "ProxiFyre.exe")},
                                       world.folders.TEMP_DIR),
        world.machine.start_in_session(here + 1, {ours}, folder),
    };
    clock.settle();
    ASSERT_EQ(world.machine.processes("proxifyre").size(), 4);
    EXPECT_EQ(control.kill_orphan_proxifyre(ours), 2);
    for (const auto& process : own) EXPECT_TRUE(process->exit_code());
    for (const auto& process : not_ours) EXPECT_FALSE(process->exit_code()) << process->image_path();
    EXPECT_THAT(log.text(), HasSubstr("Killed 2 orphan ProxiFyre process(es) at startup"));
}

}  // namespace
}  // namespace zephyn
