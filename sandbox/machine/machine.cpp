#include "sandbox/machine/machine.h"

#include "platform/process_table.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/thread.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {
namespace {

using Outcome = ProcessResult::Outcome;

std::string tool_name(const std::string& program) {
    const std::string name = to_lower(windows_path::file_name(program));
    return name.ends_with(".exe") ? name.substr(0, name.size() - 4) : name;
}

std::string key_of(std::string_view path) {
    return to_lower(windows_path::normalize(path));
}

bool has_folder(std::string_view program) {
    return program.find_first_of("\\/:") != std::string_view::npos;
}

bool runs(const Arguments& command, const std::string& name) {
    return name.empty() || tool_name(command.at(0)) == tool_name(name);
}

class Child final : public ChildProcess {
public:
    explicit Child(std::shared_ptr<Process> process) : _process{std::move(process)} {}
    ~Child() override { _process->kill(); }

    std::int64_t pid() const override { return _process->pid; }
    std::optional<int> exit_code() const override { return _process->exit_code(); }
    bool wait(Duration timeout) override { return _process->wait(timeout); }
    void kill() override { _process->kill(); }
    bool write(std::string_view bytes) override { return _process->in.write(bytes); }
    Line read_line(Duration timeout, std::stop_token stop) override { return _process->out.read_line(timeout, stop); }

private:
    std::shared_ptr<Process> _process;
};

}  // namespace

void Machine::install(const std::string& name, Tool tool) {
    _state.with([&](State& state) { state.tools[tool_name(name)] = std::move(tool); });
}

void Machine::uninstall(const std::string& name) {
    _state.with([&](State& state) { state.tools.erase(tool_name(name)); });
}

Tool Machine::tool(const std::string& name) const {
    return _state.with([&](const State& state) {
        const auto found = state.tools.find(tool_name(name));
        return found == state.tools.end() ? Tool{} : found->second;
    });
}

std::vector<std::string> Machine::tools() const {
    return _state.with([](const State& state) {
        std::vector<std::string> names;
        for (const auto& [name, tool] : state.tools) names.push_back(name);
        return names;
    });
}

ProcessResult Machine::run(const Arguments& command, Duration timeout, std::stop_token stop) {
    if (stop.stop_requested()) return ProcessResult::unfinished(Outcome::cancelled, command.at(0));
    try {
        const std::shared_ptr<Process> process = start(command);
        process->in.close();
        if (process->wait(timeout, stop)) {
            return {Outcome::exited, *process->exit_code(), process->out.read_some(), process->err.read_some()};
        }
        process->kill();
        // A real caller ends the program and then waits for it to be gone (TerminateProcess, then a wait on its
        // handle), so nothing that the program does comes after this return.
        process->tool.join(_clock);
        return ProcessResult::unfinished(stop.stop_requested() ? Outcome::cancelled : Outcome::timed_out, command[0]);
    } catch (const SpawnError& error) {
        return {.outcome = error.outcome, .failure = error.what()};
    }
}

std::shared_ptr<ChildProcess> Machine::spawn(const Arguments& command, const SpawnOptions& options) {
    return std::make_shared<Child>(start(command, options.working_dir));
}

std::optional<std::vector<platform::RunningProcess>> Machine::processes_of_image(const std::string& image_name) {
    if (_faults.strike("CreateToolhelp32Snapshot", image_name)) return std::nullopt;
    std::vector<platform::RunningProcess> found;
    for (const auto& process : processes()) {
        if (!equal_ignoring_case(process->image(), image_name)) continue;
        found.push_back({.pid = process->pid, .session = process->session, .image_path = process->image_path()});
    }
    return found;
}

std::shared_ptr<Process> Machine::start(const Arguments& command, const std::filesystem::path& working_dir,
                                        std::optional<std::int64_t> pid) {
    return start_in_session(platform::current_session(), command, working_dir, pid);
}

std::shared_ptr<Process> Machine::start_in_session(std::uint32_t session, const Arguments& command,
                                                   const std::filesystem::path& working_dir,
                                                   std::optional<std::int64_t> pid) {
    const std::string name = tool_name(command.at(0));
    const std::string command_line = join(command, " ");
    constexpr std::size_t LONGEST_COMMAND_LINE = 32766;
    if (char_count(command_line) > LONGEST_COMMAND_LINE) {
        throw SpawnError{ProcessResult::unfinished(Outcome::failed, command[0], "the command line is too long")};
    }
    const Fault fault = _faults.strike(name, command_line).value_or(Fault{Fault::Kind::none});

    Tool tool;
    std::shared_ptr<Process> process;
    _state.with([&](State& state) {
        tool = _find_locked(state, command[0]);
        if (!tool || fault.kind == Fault::Kind::absent) return;
        state.history.push_back(command);
        const std::int64_t id = pid.value_or(1000 + 4 * std::ssize(state.history));
        process = std::make_shared<Process>(_clock, id, command, working_dir, session);
        std::erase_if(state.processes, [](const auto& other) { return other->exit_code().has_value(); });
        state.processes.push_back(process);
    });
    if (!process) throw SpawnError{ProcessResult::unfinished(Outcome::not_found, command[0])};

    process->tool = start_thread(name, [this, tool, process, fault] {
        const ScopeGuard if_it_throws{[&] { process->kill(); }};
        process->end(_run_struck(tool, *process, fault));
    });
    return process;
}

int Machine::_run_struck(const Tool& tool, Process& process, const Fault& fault) {
    if (!_clock.sleep(fault.delay, process.killed())) return 1;
    if (fault.kind == Fault::Kind::none) return tool(process);
    if (fault.after_work) {
        Process unheard{_clock, process.pid, process.command, process.working_dir, process.session};
        const std::stop_callback share_its_fate{process.killed(), [&] { unheard.kill(); }};
        unheard.in.close();
        tool(unheard);
    }
    if (fault.kind == Fault::Kind::stall) _clock.sleep(FOREVER, process.killed());
    const bool rubbish = fault.kind == Fault::Kind::rubbish;
    (rubbish ? process.out : process.err).write(fault.answer());
    return fault.code.value_or(rubbish ? 0 : 1);
}

std::vector<std::shared_ptr<Process>> Machine::processes(const std::string& name) const {
    auto found = _state.with([](const State& state) { return state.processes; });
    std::erase_if(found, [&](const auto& process) { return process->exit_code() || !runs(process->command, name); });
    return found;
}

std::vector<Arguments> Machine::history(const std::string& name) const {
    auto found = _state.with([](const State& state) { return state.history; });
    std::erase_if(found, [&](const Arguments& command) { return !runs(command, name); });
    return found;
}

void Machine::shut_down() {
    for (const auto& process : processes()) process->kill();
}

Tool Machine::_find_locked(const State& state, const std::string& program) {
    const auto installed = state.tools.find(tool_name(program));
    if (has_folder(program)) {
        const auto planted = state.planted.find(key_of(program));
        if (planted != state.planted.end()) return planted->second;
        return installed == state.tools.end() ? Tool{} : installed->second;
    }
    // Windows looks for a program named without a folder in the caller's own folder, the current folder, System32,
    // the Windows folder, and then along PATH: the machine's entries (which hold the installed tools' folders), then
    // the user's.
    if (installed != state.tools.end()) return installed->second;
    const std::string file = tool_name(program) + ".exe";
    for (const std::string& folder : state.user_path) {
        const auto planted = state.planted.find(key_of(windows_path::join(folder, file)));
        if (planted != state.planted.end()) return planted->second;
    }
    return {};
}

bool Machine::users_may_write(std::string_view path) {
    const std::string key = key_of(path);
    const auto under = [&](std::string_view folder) {
        return key.starts_with(folder) && (key.size() == folder.size() || key[folder.size()] == '\\');
    };
    for (const std::string_view only_administrators :
         {"c:\\windows", "c:\\program files", "c:\\program files (x86)", "c:\\programdata"}) {
        if (under(only_administrators)) return false;
    }
    return key.starts_with("c:\\") && key.size() > 3;
}

bool Machine::plant(const std::string& path, Tool tool) {
    if (!users_may_write(path)) return false;
    _state.with([&](State& state) { state.planted[key_of(path)] = std::move(tool); });
    return true;
}

bool Machine::plant_file(const std::string& path, std::string text) {
    if (!users_may_write(path)) return false;
    write_file(path, std::move(text));
    return true;
}

std::optional<std::string> Machine::file(const std::string& path) const {
    return _state.with([&](const State& state) -> std::optional<std::string> {
        const auto found = state.files.find(key_of(path));
        if (found == state.files.end()) return std::nullopt;
        return found->second;
    });
}

void Machine::write_file(const std::string& path, std::string text) {
    _state.with([&](State& state) { state.files[key_of(path)] = std::move(text); });
}

void Machine::set_user_path(std::vector<std::string> folders) {
    _state.with([&](State& state) { state.user_path = std::move(folders); });
}

}  // namespace zephyn::sandbox
