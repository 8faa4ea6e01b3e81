// The one place that starts Windows PowerShell, in three ways: a cold run (-EncodedCommand), a script-file run
// (-File) and one long-lived session that reads a command per line from its standard input, so that switching rules
// on and off pays for no start. Cold and file runs share nothing and may run on any number of threads at once; the
// session takes one command at a time, and waiting for it can be cancelled. An execution policy that group policy sets
// outranks -ExecutionPolicy Bypass and may refuse every script file; it does not govern -EncodedCommand, so a file run
// that it refuses runs as a command, whole where it fits in one command line.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/programs.h"
#include "support/process.h"
#include "support/sync.h"

namespace zephyn {

struct PsRun {
    /// PowerShell's exit code; 124 for a time-out, 127 when there is no powershell.exe, 1 for any other failure of
    /// the run itself. Only this decides success.
    int code = 0;
    std::string out;
    /// For messages only: PowerShell writes progress records here even when all went well.
    std::string err;

    bool ok() const { return code == 0; }
};

struct PsSessionReply {
    /// 0, or 1 when the command threw.
    int code = 0;
    /// The lines that the command wrote, joined by LF.
    std::string out;
};

class PowerShell {
public:
    /// For one cold or file run.
    static constexpr Duration TIMEOUT = 15s;
    /// For one exchange with the session, from the writing of the command.
    static constexpr Duration SESSION_TIMEOUT = 10s;
    static constexpr int SESSION_LINES = 2000;

    /// Script files go to `temp_folder`, which must be the machine folder (Folders::MACHINE_DIR): it is checked
    /// before each write, and those that a killed process left there go now. Every script finds its modules on
    /// `module_path` alone.
    PowerShell(ProcessRunner& runner, Clock& clock, std::filesystem::path temp_folder,
               std::string program = platform::powershell_program(),
               std::string module_path = platform::powershell_module_path());
    PowerShell(const PowerShell&) = delete;
    PowerShell& operator=(const PowerShell&) = delete;
    ~PowerShell();

    PsRun run(std::string_view script, std::stop_token stop = {});
    PsRun run_file(std::string_view script, std::stop_token stop = {});
    /// Whether the execution policy has refused a script file: then a script too long for one command line fails,
    /// and the caller runs it in pieces.
    bool files_refused() const { return _files_refused; }
    /// Nothing when the session cannot be used: the caller then runs the script cold. The script is one line.
    std::optional<PsSessionReply> run_persistent(std::string_view script, std::stop_token stop = {});
    /// Ends the session; a later persistent run opens a new one.
    void close();

private:
    Arguments _command(std::initializer_list<std::string> more) const;
    std::string _confined(std::string_view script, std::string_view separator) const;
    PsRun _run(const Arguments& command, std::string_view what, std::stop_token stop);
    PsRun _run_file(std::string_view script, std::stop_token stop);
    bool _ensure_session_locked();
    void _close_session_locked();
    std::optional<PsSessionReply> _exchange_locked(std::string_view script, const std::stop_token& stop);

    ProcessRunner& _runner;
    Clock& _clock;
    const std::filesystem::path _temp_folder;
    const std::string _program;
    const std::string _module_path;
    std::atomic<bool> _files_refused{false};
    /// Guards `_session` and every exchange with it.
    OperationLock _session_lock;
    std::shared_ptr<ChildProcess> _session;
};

/// A short message out of PowerShell's standard error: its first plain line, or else the first error record of its
/// CLIXML, at most 200 characters.
std::string clean_ps_error(std::string_view err);

}  // namespace zephyn
