// Child processes, as a seam. They start from an argument list, never through a shell, show no console window, and
// get an environment that we give them.
// Any thread but the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/process_table.h"
#include "platform/programs.h"
#include "support/clock.h"

namespace zephyn {

/// The program, then its arguments.
using Arguments = std::vector<std::string>;

struct ProcessResult {
    enum class Outcome { exited, not_found, failed, timed_out, cancelled };

    Outcome outcome = Outcome::exited;
    /// Means something only when the program exited.
    int exit_code = -1;
    /// The bytes as written; see console_text.
    std::string out;
    std::string err;
    /// Why the program did not run to its end. It names the program but never its arguments.
    std::string failure;

    bool exited() const { return outcome == Outcome::exited; }
    bool succeeded() const { return exited() && exit_code == 0; }

    /// The result of a run that did not get as far as an exit code.
    static ProcessResult unfinished(Outcome outcome, const std::string& program, const std::string& detail = {});
};

/// What a console program wrote, as text: from the OEM code page, with LF line ends.
std::string console_text(std::string_view bytes);

/// A child that runs until it is stopped, which destroying this object does. Several threads may use it at once.
class ChildProcess {
public:
    struct Line {
        enum class Status { read, ended, timed_out, cancelled };
        Status status = Status::read;
        /// Without the LF.
        std::string bytes;
    };

    virtual ~ChildProcess() = default;

    virtual std::int64_t pid() const = 0;
    /// Nothing while the child runs.
    virtual std::optional<int> exit_code() const = 0;
    /// Whether the child has ended by the time-out.
    virtual bool wait(Duration timeout) = 0;
    /// Ends the child at once, without waiting for it.
    virtual void kill() = 0;

    /// To its standard input. False when the child is gone.
    virtual bool write(std::string_view bytes) = 0;
    /// From its standard output.
    virtual Line read_line(Duration timeout, std::stop_token stop) = 0;
};

struct SpawnOptions {
    /// Empty for our own.
    std::filesystem::path working_dir;
    /// Whether we talk to it through standard input and output. Whatever else it writes is discarded.
    bool piped = false;
};

struct SpawnError : std::runtime_error {
    explicit SpawnError(const ProcessResult& result) : std::runtime_error{result.failure}, outcome{result.outcome} {}
    ProcessResult::Outcome outcome;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    /// Runs a program to its end. The time-out and `stop` kill it.
    virtual ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop = {}) = 0;

    /// Throws SpawnError.
    virtual std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) = 0;

    /// The machine's processes whose program file has this name, with the path and session that the system records
    /// for each; nothing when the list cannot be read.
    virtual std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& image_name) = 0;
};

/// Real processes, found by platform::find_program, each started with platform::child_environment(temp_folder) and
/// nothing else of ours.
std::unique_ptr<ProcessRunner> make_process_runner(const std::filesystem::path& temp_folder);
/// The same, each child started with what `environment` makes for it.
std::unique_ptr<ProcessRunner> make_process_runner(std::function<platform::Environment()> environment);

}  // namespace zephyn
