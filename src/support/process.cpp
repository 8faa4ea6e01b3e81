#include "support/process.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <future>

#include <fmt/format.h>

#include "platform/child_output.h"
#include "platform/code_page.h"
#include "platform/programs.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/pipe.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

using Outcome = ProcessResult::Outcome;

/// How long a blocking wait goes without looking at its stop token.
constexpr int STOP_POLL_MS = 20;
/// How long a child's output may go on arriving, where it is ours to read, after the child has ended.
constexpr Duration OUTPUT_DRAIN = 2s;

using Stream = platform::ChildOutput::Stream;

QProcessEnvironment to_qt(const platform::Environment& environment) {
    QProcessEnvironment qt;
    for (const auto& [name, value] : environment)
        qt.insert(QString::fromStdString(name), QString::fromStdString(value));
    return qt;
}

/// Starts the child with `environment`, or says why not; its streams go to those of `own` that there are.
std::optional<ProcessResult> start(QProcess& process, const Arguments& command, const QProcessEnvironment& environment,
                                   std::initializer_list<platform::ChildOutput*> own = {}) {
    const std::string& name = command.at(0);
    const auto program = platform::find_program(name);
    if (!program) return ProcessResult::unfinished(Outcome::not_found, name);
    process.setProcessEnvironment(environment);

    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments += QString::fromStdString(command[i]);
    platform::hide_console(process);
    for (platform::ChildOutput* stream : own) {
        if (stream) stream->prepare(process);
    }
    {
        // On Windows a child's ends of its pipes are inheritable while it starts. Another child that started just
        // then would hold them open, and we would never see the output end.
        static auto* const starting = new std::mutex;
        const std::lock_guard lock{*starting};
        process.start(QString::fromStdString(path_text(*program)), arguments);
        for (platform::ChildOutput* stream : own) {
            if (stream) stream->started();
        }
    }
    if (process.waitForStarted(-1)) return std::nullopt;
    return ProcessResult::unfinished(Outcome::failed, name, process.errorString().toStdString());
}

/// Reads `from` to its end on a thread of its own, handing each piece to `to`, which that thread keeps.
Thread read_to_end(std::shared_ptr<platform::ChildOutput> from, std::function<void(const std::string&)> to) {
    return start_thread("child-output", [from = std::move(from), to = std::move(to)] {
        for (std::string bytes; !(bytes = from->read_some()).empty();) to(bytes);
    });
}

/// All that a child writes to one stream, where that stream is ours to read.
class Collected {
public:
    explicit Collected(Stream stream) : _stream{stream}, _from{platform::ChildOutput::make(stream)} {}

    platform::ChildOutput* own() const { return _from.get(); }

    /// Once the child has started.
    void start_reading() {
        if (!_from) return;
        _reader = read_to_end(
            _from, [bytes = _bytes](const std::string& more) { bytes->with([&](std::string& all) { all += more; }); });
    }

    /// Once the child has ended: what it wrote, or what Qt read where the stream is not ours.
    std::string all(QProcess& process) const {
        if (!_from) {
            return (_stream == Stream::output ? process.readAllStandardOutput() : process.readAllStandardError())
                .toStdString();
        }
        _reader.join(get_clock(), OUTPUT_DRAIN);
        return _bytes->get();
    }

private:
    const Stream _stream;
    const std::shared_ptr<platform::ChildOutput> _from;
    const std::shared_ptr<Guarded<std::string>> _bytes = std::make_shared<Guarded<std::string>>();
    Thread _reader;
};

int exit_code_of(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit && process.exitCode() == 0 ? -1 : process.exitCode();
}

/// A QProcess belongs to the thread that made it, so each long-lived child has a thread that hosts it.
class HostedChild final : public ChildProcess {
public:
    HostedChild(const Arguments& command, const SpawnOptions& options, const QProcessEnvironment& environment) {
        auto started = _host->started.get_future();
        _thread = start_thread("child-process", [host = _host, command, options, environment] {
            host->run(command, options, environment);
        });
        _pid = started.get();
    }

    ~HostedChild() override { HostedChild::kill(); }

    std::int64_t pid() const override { return _pid; }
    std::optional<int> exit_code() const override { return _host->exit_code.get(); }
    bool wait(Duration timeout) override { return _thread.join(get_clock(), timeout); }

    void kill() override {
        _host->post([](QProcess& process) { process.kill(); });
    }

    bool write(std::string_view bytes) override {
        return _host->post([copy = QByteArray{bytes.data(), std::ssize(bytes)}](QProcess& to) { to.write(copy); });
    }

    Line read_line(Duration timeout, std::stop_token stop) override { return _host->output.read_line(timeout, stop); }

private:
    struct Host : std::enable_shared_from_this<Host> {
        std::promise<std::int64_t> started;
        Guarded<QProcess*> running;
        Guarded<std::optional<int>> exit_code;
        Pipe output{get_clock()};

        /// Has the host thread do something to the child; false when that has ended.
        bool post(std::function<void(QProcess&)> action) {
            return running.with([&](QProcess* process) {
                return process && QMetaObject::invokeMethod(
                                      process, [process, action] { action(*process); }, Qt::QueuedConnection);
            });
        }

        void run(const Arguments& command, const SpawnOptions& options, const QProcessEnvironment& environment) {
            QEventLoop loop;
            QProcess process;
            process.setWorkingDirectory(QString::fromStdString(path_text(options.working_dir)));
            process.setStandardErrorFile(QProcess::nullDevice());
            if (!options.piped) process.setStandardOutputFile(QProcess::nullDevice());
            // The child lives long and may be quiet for a long while, so its output is ours to read where Qt's own
            // reading could stop for good in the meantime (see platform/child_output.h).
            const auto own_output = options.piped ? platform::ChildOutput::make(Stream::output) : nullptr;
            const auto forward = [&] { output.write(process.readAllStandardOutput().toStdString()); };
            if (options.piped && !own_output) QObject::connect(&process, &QProcess::readyReadStandardOutput, forward);
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);

            if (const auto failure = start(process, command, environment, {own_output.get()})) {
                return started.set_exception(std::make_exception_ptr(SpawnError{*failure}));
            }
            const Thread reader =
                own_output
                    ? read_to_end(own_output,
                                  [host = shared_from_this()](const std::string& bytes) { host->output.write(bytes); })
                    : Thread{};
            running.set(&process);
            started.set_value(process.processId());
            if (process.state() != QProcess::NotRunning) loop.exec();
            running.set(nullptr);
            exit_code.set(exit_code_of(process));
            // What the child wrote last comes before the end. A child of its own that inherited the output could
            // hold it open for longer than the child lived, and is not waited for.
            reader.join(get_clock(), OUTPUT_DRAIN);
            output.close();
        }
    };

    std::shared_ptr<Host> _host = std::make_shared<Host>();
    Thread _thread;
    std::int64_t _pid = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    explicit SystemProcessRunner(std::function<platform::Environment()> environment)
        : _environment_of_child{std::move(environment)} {}

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override {
        if (stop.stop_requested()) return ProcessResult::unfinished(Outcome::cancelled, command.at(0));
        const Instant deadline = get_clock().now() + timeout;
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        Collected out{Stream::output};
        Collected err{Stream::errors};
        if (const auto failure = start(process, command, _environment(), {out.own(), err.own()})) return *failure;
        out.start_reading();
        err.start_reading();

        // Waiting drains both outputs, as do their readers where they are ours, so a full pipe cannot stall the child.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(STOP_POLL_MS)) {
            if (!stop.stop_requested() && get_clock().now() < deadline) continue;
            process.kill();
            process.waitForFinished();
            return ProcessResult::unfinished(stop.stop_requested() ? Outcome::cancelled : Outcome::timed_out,
                                             command[0]);
        }
        return {Outcome::exited, exit_code_of(process), out.all(process), err.all(process)};
    }

    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override {
        return std::make_shared<HostedChild>(command, options, _environment());
    }

    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& image_name) override {
        return platform::processes_of_image(image_name);
    }

private:
    /// Made for each child, as the system's variables are what they are at its start.
    QProcessEnvironment _environment() const { return to_qt(_environment_of_child()); }

    const std::function<platform::Environment()> _environment_of_child;
};

}  // namespace

ProcessResult ProcessResult::unfinished(Outcome outcome, const std::string& program, const std::string& detail) {
    const auto reason = [&]() -> std::string {
        switch (outcome) {
            case Outcome::not_found: return "not found";
            case Outcome::timed_out: return "timed out";
            case Outcome::cancelled: return "was cancelled";
            default: return "could not be started: " + detail;
        }
    };
    return {.outcome = outcome, .failure = fmt::format("{} {}", program, reason())};
}

std::string console_text(std::string_view bytes) {
    return with_lf(platform::from_oem(bytes));
}

std::unique_ptr<ProcessRunner> make_process_runner(const std::filesystem::path& temp_folder) {
    return make_process_runner([temp_folder] { return platform::child_environment(temp_folder); });
}

std::unique_ptr<ProcessRunner> make_process_runner(std::function<platform::Environment()> environment) {
    return std::make_unique<SystemProcessRunner>(std::move(environment));
}

}  // namespace zephyn
