#include "sandbox/machine/task_tools.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/process_table.h"
#include "sandbox/relayed_tools.h"
#include "support/cancel.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr int NOT_FOUND = 128;

/// The tool's name for an image, as faults know it: "msedge" of "msedge.exe".
std::string tool_of(const std::string& image) {
    const std::string name = to_lower(image);
    return name.ends_with(".exe") ? name.substr(0, name.size() - 4) : name;
}

/// One "/FI" of tasklist or taskkill: "NAME operator value", the name and operator in any case.
struct Filter {
    std::string name;
    std::string op;
    std::string value;

    bool passes(const Process& process) const {
        if (name == "IMAGENAME") return equal_ignoring_case(process.image(), value) == (op == "eq");
        const std::int64_t session = std::stoll(value);
        const std::int64_t own = process.session;
        if (op == "eq") return own == session;
        if (op == "ne") return own != session;
        if (op == "gt") return own > session;
        if (op == "lt") return own < session;
        if (op == "ge") return own >= session;
        return own <= session;
    }
};

/// Nothing when Windows would answer "The search filter cannot be recognized."
std::optional<Filter> parse_filter(const std::string& text) {
    const std::vector<std::string> words = split_words(text);
    if (words.size() != 3) return std::nullopt;
    Filter filter{to_upper(words[0]), to_lower(words[1]), words[2]};
    if (filter.name == "IMAGENAME" && (filter.op == "eq" || filter.op == "ne")) return filter;
    const bool numeric = filter.value.size() <= 9 &&
                         filter.value.find_first_not_of("0123456789") == std::string::npos && !filter.value.empty();
    for (const char* op : {"eq", "ne", "gt", "lt", "ge", "le"}) {
        if (filter.name == "SESSION" && filter.op == op && numeric) return filter;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<Process>> passing(const Machine& machine, const std::vector<Filter>& filters) {
    std::vector<std::shared_ptr<Process>> found = machine.processes();
    std::erase_if(found, [&](const auto& process) {
        return !std::ranges::all_of(filters, [&](const Filter& filter) { return filter.passes(*process); });
    });
    return found;
}

/// Session 0 holds the services; the first user to sign in has the console, others come in by remote desktop.
std::string session_name(const Process& process) {
    if (process.session == 0) return "Services";
    return process.session == platform::current_session() ? "Console" : fmt::format("RDP-Tcp#{}", process.session);
}

int unrecognised_filter(Process& process) {
    process.print_error("ERROR: The search filter cannot be recognized.\n");
    return 1;
}

int invalid_option(Process& process, const std::string& tool, const std::string& option) {
    process.print_error("ERROR: Invalid argument/option - '" + option + "'.\nType \"" + to_upper(tool) +
                        " /?\" for usage.\n");
    return 1;
}

}  // namespace

TaskTools::TaskTools(Machine& machine, Faults& faults, Clock& clock)
    : _machine{machine}, _faults{faults}, _clock{clock} {
    _machine.install(relayed::tasklist, [this](Process& process) { return _tasklist(process); });
    _machine.install(relayed::taskkill, [this](Process& process) { return _taskkill(process); });
    _machine.install(relayed::ipconfig, [this](Process& process) { return _ipconfig(process); });
    for (const char* browser : {"msedge", "chrome", "firefox"}) {
        _machine.install(browser, [this](Process& process) {
            const EitherStop closed{process.killed(), process.close_asked()};
            _clock.sleep(FOREVER, closed.token());
            return 0;
        });
    }
}

int TaskTools::_tasklist(Process& process) const {
    const Arguments& args = process.command;
    std::vector<Filter> filters;
    std::string format = "TABLE";
    bool header = true;
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string option = to_upper(args[at]);
        if (option == "/NH") {
            header = false;
        } else if (option == "/FO" && at + 1 < args.size()) {
            format = to_upper(args[++at]);
            if (format != "TABLE" && format != "CSV" && format != "LIST") {
                process.print_error("ERROR: Invalid argument/option - '" + args[at] +
                                    "'.\nType \"TASKLIST /?\" for usage.\n");
                return 1;
            }
        } else if (option == "/FI" && at + 1 < args.size()) {
            const std::optional<Filter> filter = parse_filter(args[++at]);
            if (!filter) return unrecognised_filter(process);
            filters.push_back(*filter);
        } else {
            return invalid_option(process, "tasklist", args[at]);
        }
    }
    if (format == "LIST" && !header) {
        process.print_error("ERROR: \"/NH\" switch is allowed only for \"TABLE\" and \"CSV\" formats.\n");
        return 1;
    }
    const std::vector<std::shared_ptr<Process>> found = passing(_machine, filters);
    if (found.empty()) {
        process.print("INFO: No tasks are running which match the specified criteria.\n");
        return 0;
    }
    std::string text;
    if (format == "CSV") {
        // Every field whole, in double quotes.
        if (header) text += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\n";
        for (const auto& each : found) {
            text += fmt::format("\"{}\",\"{}\",\"{}\",\"{}\",\"12,345 K\"\n", each->image(), each->pid,
                                session_name(*each), each->session);
        }
    } else if (format == "LIST") {
        for (const auto& each : found) {
            text += fmt::format(
                "\nImage Name:   {}\nPID:          {}\nSession Name: {}\nSession#:     {}\n"
                "Mem Usage:    12,345 K\n",
                each->image(), each->pid, session_name(*each), each->session);
        }
    } else {
        // The table's first column is 25 characters wide, and Windows cuts a longer image name to fit it.
        constexpr std::size_t IMAGE_COLUMN = 25;
        text = "\n";
        if (header) {
            text +=
                "Image Name                     PID Session Name        Session#    Mem Usage\n"
                "========================= ======== ================ =========== ============\n";
        }
        for (const auto& each : found) {
            text += fmt::format("{:<25} {:>8} {:<16} {:>11} {:>12}\n", each->image().substr(0, IMAGE_COLUMN), each->pid,
                                session_name(*each), each->session, "12,345 K");
        }
    }
    process.print(text);
    return 0;
}

int TaskTools::_taskkill(Process& process) {
    const Arguments& args = process.command;
    bool force = false;
    std::vector<std::string> images;
    std::vector<std::string> pids;
    std::vector<Filter> filters;
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string option = to_upper(args[at]);
        if (option == "/F") {
            force = true;
        } else if (option == "/IM" && at + 1 < args.size()) {
            images.push_back(args[++at]);
        } else if (option == "/PID" && at + 1 < args.size()) {
            pids.push_back(args[++at]);
        } else if (option == "/FI" && at + 1 < args.size()) {
            const std::optional<Filter> filter = parse_filter(args[++at]);
            if (!filter) return unrecognised_filter(process);
            filters.push_back(*filter);
        } else {
            return invalid_option(process, "taskkill", args[at]);
        }
    }
    if (images.empty() && pids.empty() && filters.empty()) {
        process.print_error(
            "ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.\nType \"TASKKILL /?\" "
            "for usage.\n");
        return 1;
    }
    // The filters choose the processes first; a named one outside them is simply not among them.
    const std::vector<std::shared_ptr<Process>> candidates = passing(_machine, filters);
    struct Target {
        std::shared_ptr<Process> process;
        /// Named by /IM, which the messages then repeat.
        bool by_image;
    };
    std::vector<Target> targets;
    int code = 0;
    const auto named = [&](const std::string& name, bool by_image) {
        const auto before = targets.size();
        for (const auto& each : candidates) {
            const bool match = by_image ? equal_ignoring_case(each->image(), name) : std::to_string(each->pid) == name;
            if (match) targets.push_back({each, by_image});
        }
        if (targets.size() != before || !filters.empty()) return;
        process.print_error("ERROR: The process \"" + name + "\" not found.\n");
        code = NOT_FOUND;
    };
    for (const std::string& image : images) named(image, true);
    for (const std::string& pid : pids) named(pid, false);
    if (images.empty() && pids.empty()) {
        for (const auto& each : candidates) targets.push_back({each, false});
    }
    if (targets.empty() && !filters.empty()) {
        process.print("INFO: No tasks running with the specified criteria.\n");
        return 0;
    }
    for (const auto& [each, by_image] : targets) {
        const std::string name = each->image();
        // Windows names the image in its answer only where it was asked for by image.
        const std::string which = by_image ? fmt::format("process \"{}\" with PID {}", name, each->pid)
                                           : fmt::format("process with PID {}", each->pid);
        if (!force) {
            if (!_faults.strike(tool_of(name), "WM_CLOSE")) each->ask_to_close();
            process.print(fmt::format("SUCCESS: Sent termination signal to the {}.\n", which));
        } else if (_faults.strike(tool_of(name), "TerminateProcess")) {
            process.print_error(
                fmt::format("ERROR: The process \"{}\" with PID {} could not be terminated.\nReason: "
                            "Access is denied.\n",
                            name, each->pid));
            code = 1;
        } else {
            each->kill();
            process.print(fmt::format("SUCCESS: The {} has been terminated.\n", which));
        }
    }
    return code;
}

int TaskTools::_ipconfig(Process& process) {
    const Arguments& args = process.command;
    if (args.size() != 2 || to_lower(args[1]) != "/flushdns") {
        process.print("\nError: unrecognized or incomplete command line.\n");
        return 1;
    }
    ++_dns_flushes;
    process.print("\nWindows IP Configuration\n\nSuccessfully flushed the DNS Resolver Cache.\n");
    return 0;
}

}  // namespace zephyn::sandbox
