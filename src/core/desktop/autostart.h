// Starting the program when the user logs on: a scheduled task with an at-logon trigger and the highest run level,
// since Windows skips a program that needs elevation in the Run key at sign-in. The task is the only record; the
// user's wish lives in the caller's preferences. Every operation is synchronous, runs its commands one after the
// other on the caller's thread (several at once are fine), reports its outcome as a flag and never throws. Nothing is
// logged here. Any thread but the UI thread for `reconcile`, which may take minutes when the tools hang.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/process.h"

namespace zephyn {

/// The name of the task, in the Task Scheduler's root folder.
std::string autostart_task_name();

class Autostart {
public:
    /// `executable` is the running program's full path.
    Autostart(ProcessRunner& runner, std::filesystem::path executable);

    /// The task exists and is not disabled.
    bool is_enabled();
    /// Creates or replaces the task. True when it was created, or reads as enabled afterwards.
    bool enable();
    /// Deletes the task. True when it does not read as enabled afterwards.
    bool disable();
    /// Makes the task match the user's wish: a missing, disabled or re-pointed task is re-created, an unwanted
    /// one deleted. Returns `is_enabled()` afterwards.
    bool reconcile(bool wanted);

    /// The command line that the existing task runs, as its XML gives it; nothing when it cannot be read.
    std::optional<std::string> registered_command();
    /// The command line that the task must run: the program's path in double quotes.
    std::string current_command() const;

private:
    std::optional<std::string> _task_state();
    /// Throws SpawnError when the program could not run to its end.
    ProcessResult _run(const Arguments& command);
    void _remove_legacy_run_values();

    ProcessRunner& _runner;
    const std::filesystem::path _executable;
};

}  // namespace zephyn
