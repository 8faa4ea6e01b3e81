#include "sandbox/machine/task_tools.h"

#include <fmt/format.h>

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

std::vector<std::shared_ptr<Process>> of_image(const Machine& machine, const std::string& image) {
    std::vector<std::shared_ptr<Process>> found = machine.processes();
    std::erase_if(found, [&](const auto& process) { return !equal_ignoring_case(process->image(), image); });
    return found;
}

int invalid_option(Process& process, const std::string& tool, const std::string& option) {
    process.print_error("ERROR: Invalid argument/option - '" + option + "'.\nType \"" + to_upper(tool) +
                        " /?\" for usage.\n");
    return 1;
}

}  // namespace

TaskTools::TaskTools(Machine& machine, Faults& faults, Clock& clock)
    : _machine{machine}, _faults{faults}, _clock{clock} {
    _machine.install("tasklist", [this](Process& process) { return _tasklist(process); });
    _machine.install("taskkill", [this](Process& process) { return _taskkill(process); });
    _machine.install("ipconfig", [this](Process& process) { return _ipconfig(process); });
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
    std::string image;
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
            const std::vector<std::string> words = split_words(args[++at]);
            if (words.size() != 3 || to_upper(words[0]) != "IMAGENAME" || to_lower(words[1]) != "eq") {
                process.print_error("ERROR: The search filter cannot be recognized.\n");
                return 1;
            }
            image = words[2];
        } else {
            return invalid_option(process, "tasklist", args[at]);
        }
    }
    if (format == "LIST" && !header) {
        process.print_error("ERROR: \"/NH\" switch is allowed only for \"TABLE\" and \"CSV\" formats.\n");
        return 1;
    }
    std::vector<std::shared_ptr<Process>> found = _machine.processes();
    if (!image.empty()) found = of_image(_machine, image);
    if (found.empty()) {
        process.print("INFO: No tasks are running which match the specified criteria.\n");
        return 0;
    }
    std::string text;
    if (format == "CSV") {
        // Every field whole, in double quotes.
        if (header) text += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\n";
        for (const auto& each : found) {
            text += fmt::format("\"{}\",\"{}\",\"Console\",\"1\",\"12,345 K\"\n", each->image(), each->pid);
        }
    } else if (format == "LIST") {
        for (const auto& each : found) {
            text += fmt::format(
                "\nImage Name:   {}\nPID:          {}\nSession Name: Console\nSession#:     1\n"
                "Mem Usage:    12,345 K\n",
                each->image(), each->pid);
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
                                "Console", 1, "12,345 K");
        }
    }
    process.print(text);
    return 0;
}

int TaskTools::_taskkill(Process& process) {
    const Arguments& args = process.command;
    bool force = false;
    std::string image;
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string option = to_upper(args[at]);
        if (option == "/F") {
            force = true;
        } else if (option == "/IM" && at + 1 < args.size()) {
            image = args[++at];
        } else {
            return invalid_option(process, "taskkill", args[at]);
        }
    }
    if (image.empty()) return invalid_option(process, "taskkill", "");
    const std::vector<std::shared_ptr<Process>> found = of_image(_machine, image);
    if (found.empty()) {
        process.print_error("ERROR: The process \"" + image + "\" not found.\n");
        return NOT_FOUND;
    }
    int code = 0;
    for (const auto& each : found) {
        const std::string name = each->image();
        if (!force) {
            if (!_faults.strike(tool_of(name), "WM_CLOSE")) each->ask_to_close();
            process.print(
                fmt::format("SUCCESS: Sent termination signal to the process \"{}\" with PID {}.\n", name, each->pid));
        } else if (_faults.strike(tool_of(name), "TerminateProcess")) {
            process.print_error(fmt::format(
                "ERROR: The process \"{}\" with PID {} could not be terminated.\nReason: Access is denied.\n", name,
                each->pid));
            code = 1;
        } else {
            each->kill();
            process.print(
                fmt::format("SUCCESS: The process \"{}\" with PID {} has been terminated.\n", name, each->pid));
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
