#include "core/desktop/autostart.h"

#include <chrono>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/run_key.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {

namespace {

constexpr Duration COMMAND_TIMEOUT = std::chrono::seconds{20};

/// The value behind the first colon of the detailed query's "Task To Run" line, in English or Portuguese.
std::optional<std::string> task_to_run(const std::string& listing) {
    for (const std::string& line : split_lines(listing)) {
        const std::string lower = to_lower(line);
        if (!contains(lower, "task to run") && !contains(lower, "tarefa a executar")) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        return trim(std::string_view{line}.substr(colon + 1));
    }
    return std::nullopt;
}

}  // namespace

std::string autostart_task_name() {
    return std::string{APP_ID} + " Autostart";
}

Autostart::Autostart(ProcessRunner& runner, std::filesystem::path executable)
    : _runner{runner}, _executable{std::move(executable)} {}

ProcessResult Autostart::_run(const Arguments& command) {
    ProcessResult result = _runner.run(command, COMMAND_TIMEOUT);
    if (!result.exited()) throw SpawnError{result};
    result.out = console_text(result.out);
    return result;
}

std::optional<std::string> Autostart::_task_state() {
    // The cmdlet's state names are the same in every display language; the status that schtasks prints is not.
    const std::string name = replace_all(autostart_task_name(), "'", "''");
    try {
        const ProcessResult result =
            _run({"powershell", "-NoProfile", "-NonInteractive", "-Command",
                  "(Get-ScheduledTask -TaskName '" + name + "' -ErrorAction SilentlyContinue).State"});
        std::string state = trim(result.out);
        if (state.empty()) return std::nullopt;
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool Autostart::is_enabled() {
    if (const std::optional<std::string> state = _task_state()) return to_lower(*state) != "disabled";
    // Existence only: a disabled task reads as enabled here.
    try {
        return _run({"schtasks", "/query", "/tn", autostart_task_name()}).exit_code == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::string Autostart::current_command() const {
    // A path holds no double quote, so quoting it keeps blanks and anything else in one program path.
    return "\"" + path_text(_executable) + "\"";
}

bool Autostart::enable() {
    int exit_code = -1;
    try {
        exit_code = _run({"schtasks", "/create", "/tn", autostart_task_name(), "/tr", current_command(), "/sc",
                          "onlogon", "/rl", "highest", "/f"})
                        .exit_code;
    } catch (const std::exception&) {
        return false;
    }
    _remove_legacy_run_values();
    return exit_code == 0 || is_enabled();
}

bool Autostart::disable() {
    try {
        _run({"schtasks", "/delete", "/tn", autostart_task_name(), "/f"});
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): what counts is whether the task reads as enabled
    }
    _remove_legacy_run_values();
    return !is_enabled();
}

std::optional<std::string> Autostart::registered_command() {
    try {
        const ProcessResult result = _run({"schtasks", "/query", "/tn", autostart_task_name(), "/fo", "list", "/v"});
        if (result.exit_code != 0) return std::nullopt;
        return task_to_run(result.out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool Autostart::reconcile(bool wanted) {
    try {
        if (wanted) {
            // This build always runs as its packaged executable, so a task that names another path is stale.
            const std::string registered = to_lower(registered_command().value_or(""));
            const bool stale = !contains(registered, to_lower(path_text(_executable)));
            if (stale || !is_enabled()) enable();
        } else if (is_enabled()) {
            disable();
        }
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the final read is the answer
    }
    return is_enabled();
}

void Autostart::_remove_legacy_run_values() {
    std::vector<std::string> names{std::string{APP_ID}};
    for (const std::string_view legacy : LEGACY_APP_IDS) names.emplace_back(legacy);
    platform::delete_run_values(names);
}

}  // namespace zephyn
