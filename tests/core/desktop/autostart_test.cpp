#include "core/desktop/autostart.h"

#include <gmock/gmock.h>

#include "platform/programs.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using Task = sandbox::ScheduledTasks::Task;
using testing::IsEmpty;

const std::string NAME = "Zephyn Autostart";
// A folder with a blank and an apostrophe, as an installation may well have.
const std::filesystem::path EXE = to_path("C:/Program Files/Zephyn's VPN/Zephyn.exe");
const std::string QUOTED = "\"" + path_text(EXE) + "\"";

std::size_t creations(const sandbox::World& world) {
    std::size_t count = 0;
    for (const Arguments& command : world.machine.history("schtasks")) count += command.at(1) == "/create";
    return count;
}

class AutostartTest : public SimulationTest {
protected:
    const std::string& quoted = QUOTED;
    Autostart autostart{world.machine, EXE};

    std::optional<Task> task() const { return world.scheduled_tasks.task(NAME); }
    void put(const std::string& command, bool enabled = true) {
        world.scheduled_tasks.put({.name = NAME, .task_to_run = command, .schedule = "onlogon", .enabled = enabled});
    }
};

TEST_F(AutostartTest, EnableCreatesAnElevatedLogonTaskThatRunsTheQuotedProgramAndReplacesOnRepeat) {
    put("\"C:\\Old\\Zephyn.exe\"");
    EXPECT_TRUE(autostart.enable());
    ASSERT_TRUE(task());
    EXPECT_EQ(task()->task_to_run, quoted);
    EXPECT_EQ(task()->schedule, "onlogon");
    EXPECT_EQ(task()->run_level, "highest");
    EXPECT_EQ(world.machine.history("schtasks").at(0),
              (Arguments{platform::system_program("schtasks.exe"), "/create", "/tn", NAME, "/tr", quoted, "/sc",
                         "onlogon", "/rl", "highest", "/f"}));
    EXPECT_TRUE(autostart.is_enabled());
    EXPECT_EQ(autostart.registered_command(), quoted);
}

TEST_F(AutostartTest, IsEnabledReadsTheTaskStateAndFallsBackToExistence) {
    EXPECT_FALSE(autostart.is_enabled());
    put(quoted, false);
    EXPECT_FALSE(autostart.is_enabled());
    // Without PowerShell only existence can be told, so a disabled task reads as enabled.
    world.faults.inject("powershell", {.kind = Fault::Kind::absent});
    EXPECT_TRUE(autostart.is_enabled());
    world.faults.inject("schtasks", {.kind = Fault::Kind::absent});
    EXPECT_FALSE(autostart.is_enabled());
}

TEST_F(AutostartTest, DisableDeletesTheTaskAndIsTrueWhenThereWasNone) {
    put(quoted);
    EXPECT_TRUE(autostart.disable());
    EXPECT_THAT(world.scheduled_tasks.tasks(), IsEmpty());
    EXPECT_TRUE(autostart.disable());
}

TEST_F(AutostartTest, RegisteredCommandIsReadFromTheTaskXmlInAnyDisplayLanguage) {
    const auto exported = [](const std::string& exec) {
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\">\r\n  <Actions "
               "Context=\"Author\">\r\n"
               "    <Exec>\r\n" +
               exec + "    </Exec>\r\n  </Actions>\r\n</Task>\r\n";
    };
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
        {exported("      <Command>\"C:\\A B\\Z.exe\"</Command>\r\n"), "\"C:\\A B\\Z.exe\""},
        {exported("      <Command>C:\\R&amp;D\\Z.exe</Command>\r\n      <Arguments>--tray &#x2014; "
                  "&quot;x&quot;</Arguments>\r\n"),
         "C:\\R&D\\Z.exe --tray \u2014 \"x\""},
        {exported("      <Command>  </Command>\r\n"), std::nullopt},
        {exported("      <Command>C:\\Z.exe &bogus;</Command>\r\n"), std::nullopt},
        {exported("      <Command>C:\\Z.exe\r\n"), std::nullopt},
        {"Task To Run:    \"C:\\A B\\Z.exe\"\r\n", std::nullopt},
    };
    for (const auto& [listing, expected] : rows) {
        SCOPED_TRACE(listing);
        world.faults.lift_all();
        world.faults.inject("schtasks", {.kind = Fault::Kind::rubbish, .matching = "/xml", .output = listing});
        EXPECT_EQ(autostart.registered_command(), expected);
    }
    world.faults.lift_all();
    EXPECT_EQ(autostart.registered_command(), std::nullopt);  // no task: the query exits with 1

    // The task that schtasks made from our command line, read back whatever language the machine speaks.
    for (const char* language : {"en", "es", "fr", "de"}) {
        world.scheduled_tasks.set_display_language(language);
        for (const std::string& command : {quoted, quoted + " --minimized", std::string{"C:\\R&D\\Z.exe"}}) {
            put(command);
            EXPECT_EQ(autostart.registered_command(), command) << language;
        }
    }
}

TEST(AutostartReconcile, ATaskInLineIsLeftAloneOnAMachineOfAnyLanguage) {
    for (const char* language : {"en", "es", "fr", "de"}) {
        Simulation sim;
        sim.world.scheduled_tasks.set_display_language(language);
        sim.world.scheduled_tasks.put({.name = NAME, .task_to_run = QUOTED, .schedule = "onlogon"});
        Autostart subject{sim.world.machine, EXE};
        for (int start = 0; start < 3; ++start) EXPECT_TRUE(subject.reconcile(true)) << language;
        EXPECT_EQ(creations(sim.world), 0U) << language;
    }
}

TEST_F(AutostartTest, ReconcileReplacesATaskWhoseCommandCannotBeReadAtEveryCall) {
    put(quoted);
    world.faults.inject("schtasks", {.kind = Fault::Kind::fail, .matching = "/xml"});
    EXPECT_TRUE(autostart.reconcile(true));
    EXPECT_TRUE(autostart.reconcile(true));
    EXPECT_EQ(creations(world), 2U);
}

TEST_F(AutostartTest, FailuresOfSchtasksAreReportedAsFlags) {
    // Cannot be started: false, and nothing is created.
    world.faults.inject("schtasks", {.kind = Fault::Kind::absent, .matching = "/create"});
    EXPECT_FALSE(autostart.enable());
    EXPECT_FALSE(task());
    world.faults.lift_all();

    // Hangs: killed after 20 s.
    world.faults.inject("schtasks", {.kind = Fault::Kind::stall, .matching = "/create"});
    const Instant start = clock.now();
    EXPECT_FALSE(autostart.enable());
    EXPECT_EQ(clock.now() - start, std::chrono::seconds{20});
    EXPECT_FALSE(task());
    world.faults.lift_all();

    // Refused while a task is already enabled: what counts is how the task reads afterwards.
    put(quoted);
    world.faults.inject("schtasks", {.kind = Fault::Kind::fail, .matching = "/create"});
    EXPECT_TRUE(autostart.enable());
    world.faults.inject("schtasks", {.kind = Fault::Kind::fail, .matching = "/delete"});
    EXPECT_FALSE(autostart.disable());
    EXPECT_TRUE(task());
}

TEST(AutostartReconcile, BringsTheTaskInLineWithTheWish) {
    struct Row {
        const char* name;
        bool wanted;
        std::optional<bool> before_enabled;  // none: no task
        std::string before_command;          // empty: the running program's
        bool recreated;
        bool result;
        bool task_after;
    };
    const std::vector<Row> rows{
        {"in line", true, true, "", false, true, true},
        {"path in another case", true, true, to_upper(QUOTED), false, true, true},
        {"missing", true, std::nullopt, "", true, true, true},
        {"disabled", true, false, "", true, true, true},
        {"moved", true, true, "\"C:\\Elsewhere\\Zephyn.exe\"", true, true, true},
        {"unwanted", false, true, "", false, false, false},
        {"unwanted, disabled: left alone", false, false, "", false, false, true},
        {"unwanted, missing", false, std::nullopt, "", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Simulation sim;
        Autostart subject{sim.world.machine, EXE};
        if (row.before_enabled) {
            const std::string command = row.before_command.empty() ? QUOTED : row.before_command;
            sim.world.scheduled_tasks.put(
                {.name = NAME, .task_to_run = command, .schedule = "onlogon", .enabled = *row.before_enabled});
        }
        EXPECT_EQ(subject.reconcile(row.wanted), row.result);
        EXPECT_EQ(creations(sim.world), row.recreated ? 1U : 0U);
        const std::optional<Task> after = sim.world.scheduled_tasks.task(NAME);
        EXPECT_EQ(after.has_value(), row.task_after);
        if (row.recreated && after) {
            EXPECT_EQ(after->task_to_run, QUOTED);
            EXPECT_TRUE(after->enabled);
        }
    }
}

}  // namespace
}  // namespace zephyn
