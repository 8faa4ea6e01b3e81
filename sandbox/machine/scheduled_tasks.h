// The Task Scheduler's root folder on the simulated machine, and schtasks.exe over it: /create (with /f to replace),
// /delete and /query (as a table, as /fo list /v, or as the task's XML with /xml), with the real program's messages
// and exit codes. As on Windows, the labels and states of the table and the list follow the display language, and
// the XML's element names never do. Any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/machine/machine.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class ScheduledTasks {
public:
    struct Task {
        std::string name;
        /// The action's command line, as /tr gave it.
        std::string task_to_run;
        /// As given: "onlogon".
        std::string schedule;
        /// "limited" unless /rl said otherwise.
        std::string run_level = "limited";
        bool enabled = true;
    };

    /// Every task, in order of name.
    std::vector<Task> tasks() const;
    /// Names compare without regard to case, as the Task Scheduler's do.
    std::optional<Task> task(const std::string& name) const;
    /// A task as the user or another program left it; replaces one of the same name.
    void put(Task task);

    /// "en" (the default), "es", "fr" or "de": the language that the query's labels and states are printed in.
    void set_display_language(std::string language);

    /// The program "schtasks".
    Tool schtasks();

private:
    int _create(Process& process, const std::map<std::string, std::string>& options);
    int _delete(Process& process, const std::map<std::string, std::string>& options);
    int _query(Process& process, const std::map<std::string, std::string>& options);

    Guarded<std::map<std::string, Task>> _tasks;
    Guarded<std::string> _language{std::string{"en"}};
};

}  // namespace zephyn::sandbox
