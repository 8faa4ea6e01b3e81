#include "core/desktop/autostart.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/programs.h"
#include "platform/run_key.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {

namespace {

constexpr Duration COMMAND_TIMEOUT = std::chrono::seconds{20};

std::string utf8_of(char32_t code) {
    std::string bytes;
    const auto byte = [](unsigned value) { return static_cast<char>(value); };
    if (code < 0x80) {
        bytes += byte(code);
    } else if (code < 0x800) {
        bytes += {byte(0xC0 | (code >> 6)), byte(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
        bytes += {byte(0xE0 | (code >> 12)), byte(0x80 | ((code >> 6) & 0x3F)), byte(0x80 | (code & 0x3F))};
    } else {
        bytes += {byte(0xF0 | (code >> 18)), byte(0x80 | ((code >> 12) & 0x3F)), byte(0x80 | ((code >> 6) & 0x3F)),
                  byte(0x80 | (code & 0x3F))};
    }
    return bytes;
}

/// The text of the first element of that name, with XML's escapes undone; none without one.
std::optional<std::string> element_text(std::string_view xml, std::string_view name) {
    const std::string open = "<" + std::string{name} + ">";
    const std::string close = "</" + std::string{name} + ">";
    const std::size_t begin = xml.find(open);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = xml.find(close, begin + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view raw = xml.substr(begin + open.size(), end - begin - open.size());
    std::string text;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '&') {
            text += raw[at];
            continue;
        }
        const std::size_t semicolon = raw.find(';', at);
        if (semicolon == std::string_view::npos) return std::nullopt;
        const std::string_view entity = raw.substr(at + 1, semicolon - at - 1);
        static constexpr std::array<std::pair<std::string_view, char>, 5> NAMED{
            {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
        const auto named = std::ranges::find(NAMED, entity, &std::pair<std::string_view, char>::first);
        if (named != NAMED.end()) {
            text += named->second;
        } else if (entity.starts_with('#')) {
            const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
            const std::string digits{entity.substr(hex ? 2 : 1)};
            char* parsed_to = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &parsed_to, hex ? 16 : 10);
            if (digits.empty() || *parsed_to != '\0' || code == 0 || code > 0x10FFFF) return std::nullopt;
            text += utf8_of(static_cast<char32_t>(code));
        } else {
            return std::nullopt;
        }
        at = semicolon;
    }
    return text;
}

/// The command line of the task's first program, from its XML: the program and its arguments.
std::optional<std::string> task_to_run(const std::string& xml) {
    const std::optional<std::string> command = element_text(xml, "Command");
    if (!command || trim(*command).empty()) return std::nullopt;
    const std::optional<std::string> arguments = element_text(xml, "Arguments");
    return trim(*command) + (arguments && !trim(*arguments).empty() ? " " + trim(*arguments) : "");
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
            _run({platform::powershell_program(), "-NoProfile", "-NonInteractive", "-Command",
                  // PowerShell puts the user's own module folder first as it starts: the cmdlet comes from the
                  // system's modules alone.
                  "$env:PSModulePath = '" + replace_all(platform::powershell_module_path(), "'", "''") +
                      "'; (Get-ScheduledTask -TaskName '" + name + "' -ErrorAction SilentlyContinue).State"});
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
        return _run({platform::system_program("schtasks.exe"), "/query", "/tn", autostart_task_name()}).exit_code == 0;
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
        exit_code = _run({platform::system_program("schtasks.exe"), "/create", "/tn", autostart_task_name(), "/tr",
                          current_command(), "/sc", "onlogon", "/rl", "highest", "/f"})
                        .exit_code;
    } catch (const std::exception&) {
        return false;
    }
    _remove_legacy_run_values();
    return exit_code == 0 || is_enabled();
}

bool Autostart::disable() {
    try {
        _run({platform::system_program("schtasks.exe"), "/delete", "/tn", autostart_task_name(), "/f"});
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): what counts is whether the task reads as enabled
    }
    _remove_legacy_run_values();
    return !is_enabled();
}

std::optional<std::string> Autostart::registered_command() {
    try {
        // The XML's element names are the same in every display language; the labels of "/fo list /v" are not.
        const ProcessResult result =
            _run({platform::system_program("schtasks.exe"), "/query", "/tn", autostart_task_name(), "/xml"});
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
