// The simulated Windows machine as a program meets it: tools to run, and the table of running processes. What the
// tools act on (the firewall, tunnel services, scheduled tasks) is kept by the parts that install them. Any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/faults.h"
#include "sandbox/machine/process.h"

namespace zephyn::sandbox {

/// A program. It runs on a thread of its own and returns its exit code.
using Tool = std::function<int(Process&)>;

class Machine final : public ProcessRunner {
public:
    Machine(Clock& clock, Faults& faults) : _clock{clock}, _faults{faults} {}

    /// A tool goes by its file name in lower case without ".exe", in whichever folder it is asked for.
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

private:
    struct State {
        std::map<std::string, Tool> tools;
        std::vector<std::shared_ptr<Process>> processes;
        std::vector<Arguments> history;
    };

    int _run_struck(const Tool& tool, Process& process, const Fault& fault);

    Clock& _clock;
    Faults& _faults;
    Guarded<State> _state;
};

}  // namespace zephyn::sandbox
