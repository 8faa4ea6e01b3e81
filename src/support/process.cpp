#include "support/process.h"

#include <QEventLoop>
#include <QProcess>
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
/// How long a long-lived child's output may go on arriving after the child has ended.
constexpr Duration OUTPUT_DRAIN = 2s;

/// Starts the child, or says why not; its standard output goes to `own_output` where there is one.
std::optional<ProcessResult> start(QProcess& process, const Arguments& command,
                                   platform::ChildOutput* own_output = nullptr) {
    const std::string& name = command.at(0);
    const auto program = platform::find_program(name);
    if (!program) return ProcessResult::unfinished(Outcome::not_found, name);

    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments += QString::fromStdString(command[i]);
    platform::hide_console(process);
    if (own_output) own_output->prepare(process);
    {
        // On Windows a child's ends of its pipes are inheritable while it starts. Another child that started just
        // then would hold them open, and we would never see the output end.
        static auto* const starting = new std::mutex;
        const std::lock_guard lock{*starting};
        process.start(QString::fromStdString(path_text(*program)), arguments);
        if (own_output) own_output->started();
    }
    if (process.waitForStarted(-1)) return std::nullopt;
    return ProcessResult::unfinished(Outcome::failed, name, process.errorString().toStdString());
}

int exit_code_of(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit && process.exitCode() == 0 ? -1 : process.exitCode();
}

/// A QProcess belongs to the thread that made it, so each long-lived child has a thread that hosts it.
class HostedChild final : public ChildProcess {
public:
    HostedChild(const Arguments& command, const SpawnOptions& options) {
        auto started = _host->started.get_future();
        _thread = start_thread("child-process", [host = _host, command, options] { host->run(command, options); });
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
        Event output_read;

        /// Has the host thread do something to the child; false when that has ended.
        bool post(std::function<void(QProcess&)> action) {
            return running.with([&](QProcess* process) {
                return process && QMetaObject::invokeMethod(
                                      process, [process, action] { action(*process); }, Qt::QueuedConnection);
            });
        }

        void run(const Arguments& command, const SpawnOptions& options) {
            QEventLoop loop;
            QProcess process;
            process.setWorkingDirectory(QString::fromStdString(path_text(options.working_dir)));
            process.setStandardErrorFile(QProcess::nullDevice());
            if (!options.piped) process.setStandardOutputFile(QProcess::nullDevice());
            // The child lives long and may be quiet for a long while, so its output is ours to read where Qt's own
            // reading could stop for good in the meantime (see platform/child_output.h).
            const auto own_output = options.piped ? platform::ChildOutput::make() : nullptr;
            const auto forward = [&] { output.write(process.readAllStandardOutput().toStdString()); };
            if (options.piped && !own_output) QObject::connect(&process, &QProcess::readyReadStandardOutput, forward);
            QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);

            if (const auto failure = start(process, command, own_output.get())) {
                return started.set_exception(std::make_exception_ptr(SpawnError{*failure}));
            }
            if (own_output) {
                start_thread("child-output", [host = shared_from_this(), own_output] {
                    for (std::string bytes; !(bytes = own_output->read_some()).empty();) host->output.write(bytes);
                    host->output_read.set();
                });
            }
            running.set(&process);
            started.set_value(process.processId());
            if (process.state() != QProcess::NotRunning) loop.exec();
            running.set(nullptr);
            exit_code.set(exit_code_of(process));
            // What the child wrote last comes before the end. A child of its own that inherited the output could
            // hold it open for longer than the child lived, and is not waited for.
            if (own_output) output_read.wait(get_clock(), OUTPUT_DRAIN);
            output.close();
        }
    };

    std::shared_ptr<Host> _host = std::make_shared<Host>();
    Thread _thread;
    std::int64_t _pid = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override {
        if (stop.stop_requested()) return ProcessResult::unfinished(Outcome::cancelled, command.at(0));
        const Instant deadline = get_clock().now() + timeout;
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        if (const auto failure = start(process, command)) return *failure;

        // Waiting drains both outputs, so a full pipe cannot stall the child.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(STOP_POLL_MS)) {
            if (!stop.stop_requested() && get_clock().now() < deadline) continue;
            process.kill();
            process.waitForFinished();
            return ProcessResult::unfinished(stop.stop_requested() ? Outcome::cancelled : Outcome::timed_out,
                                             command[0]);
        }
        return {Outcome::exited, exit_code_of(process), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override {
        return std::make_shared<HostedChild>(command, options);
    }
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

ProcessRunner& get_process_runner() {
    static auto* const runner = new SystemProcessRunner;
    return *runner;
}

}  // namespace zephyn
