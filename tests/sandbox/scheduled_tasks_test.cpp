#include "sandbox/machine/scheduled_tasks.h"

#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

class SandboxScheduledTasks : public SimulationTest {
protected:
    ProcessResult run(const Arguments& command) { return world.machine.run(command, 10s); }
    ProcessResult create(const std::string& name, const std::string& command, bool force) {
        Arguments args{"schtasks.exe", "/Create", "/TN", name, "/TR", command, "/SC", "ONLOGON", "/RL", "HIGHEST"};
        if (force) args.emplace_back("/F");
        return run(args);
    }
    std::string state(const std::string& name) {
        return trim(
            console_text(run({"powershell", "-NoProfile", "-Command",
                              "(Get-ScheduledTask -TaskName '" + name + "' -ErrorAction SilentlyContinue).State"})
                             .out));
    }
};

TEST_F(SandboxScheduledTasks, CreateReplacesOnlyWithForceAndDeleteOfAMissingTaskFails) {
    EXPECT_TRUE(create("A Task", "\"C:\\One\\a.exe\"", false).succeeded());
    EXPECT_EQ(create("a task", "\"C:\\Two\\a.exe\"", false).exit_code, 1);
    EXPECT_EQ(world.scheduled_tasks.task("A Task")->task_to_run, "\"C:\\One\\a.exe\"");
    EXPECT_TRUE(create("a task", "\"C:\\Two\\a.exe\"", true).succeeded());
    EXPECT_EQ(world.scheduled_tasks.tasks().size(), 1U);
    EXPECT_EQ(world.scheduled_tasks.task("A Task")->task_to_run, "\"C:\\Two\\a.exe\"");
    EXPECT_EQ(world.scheduled_tasks.task("A Task")->run_level, "highest");

    EXPECT_TRUE(run({"schtasks", "/delete", "/tn", "A Task", "/f"}).succeeded());
    EXPECT_THAT(world.scheduled_tasks.tasks(), IsEmpty());
    const ProcessResult missing = run({"schtasks", "/delete", "/tn", "A Task", "/f"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(console_text(missing.err), "ERROR: The system cannot find the file specified.\n");
    EXPECT_EQ(run({"schtasks", "/query", "/tn", "A Task"}).exit_code, 1);
    EXPECT_EQ(run({"schtasks", "/create", "/tn", "A Task", "/sc", "onlogon"}).exit_code, 1);  // no /tr
}

TEST_F(SandboxScheduledTasks, QueryAndGetScheduledTaskShowTheTask) {
    world.scheduled_tasks.put({.name = "A Task", .task_to_run = "\"C:\\A B\\a.exe\"", .schedule = "onlogon"});
    EXPECT_EQ(state("A Task"), "Ready");
    EXPECT_EQ(state("Another"), "");
    EXPECT_THAT(console_text(run({"schtasks", "/query", "/tn", "A Task", "/fo", "LIST", "/v"}).out),
                HasSubstr("\nTask To Run:                          \"C:\\A B\\a.exe\"\n"));
    world.scheduled_tasks.put({.name = "A Task", .task_to_run = "x", .schedule = "onlogon", .enabled = false});
    EXPECT_EQ(state("A Task"), "Disabled");
}

TEST_F(SandboxScheduledTasks, TheListSpeaksTheDisplayLanguageAndTheXmlNever) {
    world.scheduled_tasks.put({.name = "A&B", .task_to_run = "\"C:\\A B\\a.exe\" --x <y>", .schedule = "onlogon"});
    const auto list = [&] { return console_text(run({"schtasks", "/query", "/tn", "A&B", "/fo", "LIST", "/v"}).out); };
    const std::string xml = console_text(run({"schtasks", "/query", "/tn", "A&B", "/xml"}).out);
    EXPECT_THAT(xml, HasSubstr("<Command>\"C:\\A B\\a.exe\"</Command>\n      <Arguments>--x &lt;y&gt;</Arguments>"));
    EXPECT_THAT(xml, HasSubstr("<URI>\\A&amp;B</URI>"));
    world.scheduled_tasks.set_display_language("es");
    EXPECT_THAT(list(), HasSubstr("\nTarea que se ejecutar\u00e1:               \"C:\\A B\\a.exe\" --x <y>\n"));
    EXPECT_THAT(list(), HasSubstr("\nEstado:                               Listo\n"));
    EXPECT_THAT(list(), testing::Not(HasSubstr("Task To Run")));
    EXPECT_EQ(console_text(run({"schtasks", "/query", "/tn", "A&B", "/xml"}).out), xml);
    EXPECT_EQ(run({"schtasks", "/query", "/tn", "A&B", "/xml", "/v"}).exit_code, 1);
}

}  // namespace
}  // namespace zephyn
