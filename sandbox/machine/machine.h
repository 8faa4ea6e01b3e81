// The simulated Windows machine as a program meets it: tools to run, and the table of running processes. What the
// tools act on (the firewall, tunnel services, scheduled tasks) is kept by the parts that install them. Any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/faults.h"
#include "sandbox/machine/process.h"

namespace zephyn::sandbox {

/// A program. It runs on a thread of its own and returns its exit code.
using Tool = std::function<int(Process&)>;

class Machine final : public ProcessRunner {
public:
    Machine(Clock& clock, Faults& faults) : _clock{clock}, _faults{faults} {}

    /// A tool goes by its file name in lower case without ".exe", in whichever folder it is asked for, unless the user
    /// planted a program at that very path.
    void install(const std::string& name, Tool tool);
    void uninstall(const std::string& name);
    /// The tool installed under the name, so that another can wrap it; empty when there is none.
    Tool tool(const std::string& name) const;
    std::vector<std::string> tools() const;

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop = {}) override;
    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override;
    /// As Windows' process snapshot and image-path query give them. A fault on "CreateToolhelp32Snapshot" makes the
    /// list unreadable.
    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& image_name) override;

    /// What both of the above do: the program's own children run in its session. Where a real process stands for
    /// it (a relay), it takes that one's `pid`. Throws SpawnError.
    std::shared_ptr<Process> start(const Arguments& command, const std::filesystem::path& working_dir = {},
                                   std::optional<std::int64_t> pid = {});
    /// A process that somebody else starts in a session of their own: another user signed in at the same machine.
    /// Any user may start any program that they can read, under any name they gave its copy.
    std::shared_ptr<Process> start_in_session(std::uint32_t session, const Arguments& command,
                                              const std::filesystem::path& working_dir = {},
                                              std::optional<std::int64_t> pid = {});

    /// The running processes; given a name, only those of that tool.
    std::vector<std::shared_ptr<Process>> processes(const std::string& name = {}) const;
    /// Every command line so far, oldest first; given a name, only those of that tool.
    std::vector<Arguments> history(const std::string& name = {}) const;

    /// Kills every process.
    void shut_down();

    // Who may write where, and what the user's unelevated programs put there. The installed tools stand where
    // Windows keeps them (System32, Program Files), which only administrators may write.

    /// The user's profile and what lies under it, and a folder made under C:\ (which inherits "Authenticated Users:
    /// Modify"): yes. The Windows folder, Program Files and ProgramData: no.
    static bool users_may_write(std::string_view path);
    /// The user's own folders, as their variables name them.
    static constexpr std::string_view USER_PROFILE = R"(C:\Users\user)";
    static constexpr std::string_view APPDATA = R"(C:\Users\user\AppData\Roaming)";
    static constexpr std::string_view LOCAL_APPDATA = R"(C:\Users\user\AppData\Local)";
    /// On the user's PATH on every Windows 10 and 11, after the machine's own folders.
    static constexpr std::string_view WINDOWS_APPS = R"(C:\Users\user\AppData\Local\Microsoft\WindowsApps)";

    /// What a program of the user, unelevated, can do: put a program or a file where a non-administrator may write.
    /// False, and nothing done, elsewhere: Windows denies the access.
    bool plant(const std::string& path, Tool tool);
    bool plant_file(const std::string& path, std::string text);
    /// A file that was planted or that a tool wrote; nothing where there is none.
    std::optional<std::string> file(const std::string& path) const;
    /// For a tool, which runs elevated as its caller does: writes anywhere.
    void write_file(const std::string& path, std::string text);
    /// The folders of the user's PATH, which a program named without a folder is looked for in last.
    void set_user_path(std::vector<std::string> folders);

private:
    struct State {
        std::map<std::string, Tool> tools;
        std::vector<std::shared_ptr<Process>> processes;
        std::vector<Arguments> history;
        /// By lower-case normalized path.
        std::map<std::string, Tool> planted;
        std::map<std::string, std::string> files;
        std::vector<std::string> user_path{std::string{WINDOWS_APPS}};
    };

    /// What starting `program` runs, as Windows finds it; empty when nothing.
    static Tool _find_locked(const State& state, const std::string& program);

    int _run_struck(const Tool& tool, Process& process, const Fault& fault);

    Clock& _clock;
    Faults& _faults;
    Guarded<State> _state;
};

}  // namespace zephyn::sandbox
