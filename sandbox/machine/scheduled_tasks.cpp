#include "sandbox/machine/scheduled_tasks.h"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::sandbox {

namespace {

constexpr const char* NOT_FOUND = "ERROR: The system cannot find the file specified.\n";

/// The options after the verb, by lower-case name without the slash; a switch maps to an empty text. Nothing when
/// an option is unknown, repeated or lacks its value: the reason is printed then.
std::optional<std::map<std::string, std::string>> read_options(Process& process, const std::string& verb,
                                                               const std::set<std::string>& valued,
                                                               const std::set<std::string>& switches) {
    const Arguments& args = process.command;
    std::map<std::string, std::string> options;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string name = arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') ? to_lower(arg.substr(1)) : "";
        const bool is_valued = valued.contains(name);
        if ((!is_valued && !switches.contains(name)) || options.contains(name)) {
            process.print_error(
                fmt::format("ERROR: Invalid argument/option - '{}'.\nType \"SCHTASKS /{} /?\" for "
                            "usage.\n",
                            arg, to_upper(verb)));
            return std::nullopt;
        }
        if (is_valued) {
            if (i + 1 >= args.size()) {
                process.print_error(
                    fmt::format("ERROR: Invalid syntax. Value expected for '{}'.\nType \"SCHTASKS "
                                "/{} /?\" for usage.\n",
                                arg, to_upper(verb)));
                return std::nullopt;
            }
            options[name] = args[++i];
        } else {
            options[name] = "";
        }
    }
    return options;
}

bool mandatory(Process& process, const std::map<std::string, std::string>& options, const std::string& verb,
               const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (options.contains(name)) continue;
        process.print_error(
            fmt::format("ERROR: Invalid syntax. Mandatory option '{}' is missing.\nType \"SCHTASKS "
                        "/{} /?\" for usage.\n",
                        name, to_upper(verb)));
        return false;
    }
    return true;
}

}  // namespace

std::vector<ScheduledTasks::Task> ScheduledTasks::tasks() const {
    return _tasks.with([](const std::map<std::string, Task>& tasks) {
        std::vector<Task> all;
        all.reserve(tasks.size());
        for (const auto& [key, task] : tasks) all.push_back(task);
        return all;
    });
}

std::optional<ScheduledTasks::Task> ScheduledTasks::task(const std::string& name) const {
    return _tasks.with([&](const std::map<std::string, Task>& tasks) -> std::optional<Task> {
        const auto found = tasks.find(to_lower(name));
        if (found == tasks.end()) return std::nullopt;
        return found->second;
    });
}

void ScheduledTasks::put(Task task) {
    _tasks.with([&](std::map<std::string, Task>& tasks) { tasks[to_lower(task.name)] = std::move(task); });
}

Tool ScheduledTasks::schtasks() {
    return [this](Process& process) {
        const Arguments& args = process.command;
        const std::string verb = args.size() > 1 ? to_lower(args[1]) : "";
        if (verb == "/create") {
            const auto options = read_options(process, "create", {"tn", "tr", "sc", "rl"}, {"f"});
            return options ? _create(process, *options) : 1;
        }
        if (verb == "/delete") {
            const auto options = read_options(process, "delete", {"tn"}, {"f"});
            return options ? _delete(process, *options) : 1;
        }
        if (verb == "/query" || args.size() == 1) {
            const auto options = read_options(process, "query", {"tn", "fo"}, {"v"});
            return options ? _query(process, *options) : 1;
        }
        process.print_error(
            fmt::format("ERROR: Invalid argument/option - '{}'.\nType \"SCHTASKS /?\" for usage.\n", args[1]));
        return 1;
    };
}

int ScheduledTasks::_create(Process& process, const std::map<std::string, std::string>& options) {
    if (!mandatory(process, options, "create", {"sc", "tn", "tr"})) return 1;
    const std::string& name = options.at("tn");
    const std::string schedule = to_lower(options.at("sc"));
    const std::string run_level = options.contains("rl") ? to_lower(options.at("rl")) : "limited";
    if (schedule != "onlogon" || (run_level != "limited" && run_level != "highest")) {
        process.print_error("ERROR: Invalid syntax.\nType \"SCHTASKS /CREATE /?\" for usage.\n");
        return 1;
    }
    if (!options.contains("f") && task(name)) {
        // It would ask whether to replace it, and with no one to answer it leaves the task alone.
        process.print(
            fmt::format("WARNING: The task name \"{}\" already exists. Do you want to replace it (Y/N)? ", name));
        return 1;
    }
    put({.name = name, .task_to_run = options.at("tr"), .schedule = schedule, .run_level = run_level});
    process.print(fmt::format("SUCCESS: The scheduled task \"{}\" has successfully been created.\n", name));
    return 0;
}

int ScheduledTasks::_delete(Process& process, const std::map<std::string, std::string>& options) {
    if (!mandatory(process, options, "delete", {"tn"})) return 1;
    const std::string& name = options.at("tn");
    const bool deleted = _tasks.with([&](std::map<std::string, Task>& tasks) { return tasks.erase(to_lower(name)); });
    if (!deleted) {
        process.print_error(NOT_FOUND);
        return 1;
    }
    process.print(fmt::format("SUCCESS: The scheduled task \"{}\" was successfully deleted.\n", name));
    return 0;
}

int ScheduledTasks::_query(Process& process, const std::map<std::string, std::string>& options) {
    if (!mandatory(process, options, "query", {"tn"})) return 1;
    const std::optional<Task> found = task(options.at("tn"));
    if (!found) {
        process.print_error(NOT_FOUND);
        return 1;
    }
    const std::string status = found->enabled ? "Ready" : "Disabled";
    const std::string format = options.contains("fo") ? to_lower(options.at("fo")) : "table";
    if (format == "list" && options.contains("v")) {
        const std::vector<std::pair<std::string, std::string>> fields{
            {"HostName", "ZEPHYN-PC"},
            {"TaskName", "\\" + found->name},
            {"Next Run Time", "N/A"},
            {"Status", status},
            {"Logon Mode", "Interactive only"},
            {"Last Run Time", "30/11/1999 00:00:00"},
            {"Last Result", "267011"},
            {"Author", "ZEPHYN-PC\\user"},
            {"Task To Run", found->task_to_run},
            {"Start In", "N/A"},
            {"Comment", "N/A"},
            {"Scheduled Task State", found->enabled ? "Enabled" : "Disabled"},
            {"Run As User", "user"},
            {"Schedule Type", "At logon time"},
        };
        process.print("\nFolder: \\\n");
        for (const auto& [label, value] : fields) process.print(fmt::format("{:<38}{}\n", label + ":", value));
        return 0;
    }
    if (format != "table" || options.contains("v")) {
        process.print_error("ERROR: Invalid syntax.\nType \"SCHTASKS /QUERY /?\" for usage.\n");
        return 1;
    }
    process.print(fmt::format("\nFolder: \\\n{:<40} {:<22} {:<15}\n{} {} {}\n{:<40} {:<22} {:<15}\n", "TaskName",
                              "Next Run Time", "Status", std::string(40, '='), std::string(22, '='),
                              std::string(15, '='), found->name, "N/A", status));
    return 0;
}

}  // namespace zephyn::sandbox
