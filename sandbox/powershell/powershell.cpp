#include "sandbox/powershell/powershell.h"

#include <fmt/format.h>

#include "platform/code_page.h"
#include "sandbox/powershell/interpreter.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

using namespace powershell;

constexpr std::string_view PROGRESS_RECORD =
    R"(<Obj S="progress" RefId="0"><TN RefId="0"><T>System.Management.Automation.PSCustomObject</T>)"
    R"(<T>System.Object</T></TN><MS><I64 N="SourceId">1</I64><PR N="Record"><AV>Preparing modules for first use.</AV>)"
    R"(<AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T><SR>-1</SR><SD> </SD></PR></MS></Obj>)";

std::string xml_text(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '&': escaped += "&amp;"; break;
            case '\r': escaped += "_x000D_"; break;
            case '\n': escaped += "_x000A_"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

enum class Form { encoded_command, file, command, session };

struct Request {
    Form form = Form::encoded_command;
    std::string script;
    /// The script file of -File.
    std::string path;
};

/// Why the execution policy that group policy sets refuses to load a script file, as Windows PowerShell words it;
/// nothing where it runs. None of our files is signed. The error reaches standard error as plain text, with exit
/// code 1, whatever -ExecutionPolicy says, since the MachinePolicy and UserPolicy scopes outrank the command line.
std::optional<std::string> refusal(const std::string& policy, const std::string& path) {
    constexpr std::string_view MORE =
        "For more information about running scripts and setting execution policy, see about_Execution_Policies at "
        "https:/go.microsoft.com/fwlink/?LinkID=135170.";
    std::string message;
    if (equal_ignoring_case(policy, "AllSigned")) {
        message = fmt::format(
            "File {0} cannot be loaded. The file {0} is not digitally signed. You cannot run this script on the "
            "current system. {1}",
            path, MORE);
    } else if (equal_ignoring_case(policy, "Restricted")) {
        message =
            fmt::format("File {} cannot be loaded because running scripts is disabled on this system. {}", path, MORE);
    } else {
        return std::nullopt;
    }
    return message +
           "\n    + CategoryInfo          : SecurityError: (:) [], PSSecurityException\n"
           "    + FullyQualifiedErrorId : UnauthorizedAccess\n";
}

/// A script file without a byte-order mark is read in the ANSI code page, as Windows PowerShell does: here each
/// byte stands for the character of that number.
std::string script_from_file(const std::string& bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

/// Throws std::invalid_argument with what PowerShell would say.
Request read_command_line(const Arguments& command) {
    Request request;
    bool chosen = false;
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string option = to_lower(command[i]);
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= command.size()) throw std::invalid_argument{"Missing argument for parameter " + command[i]};
            return command[++i];
        };
        if (option == "-noprofile" || option == "-noninteractive") continue;
        if (option == "-executionpolicy") {
            value();
        } else if (option == "-outputformat") {
            // Our scripts print lines of text; the XML form is not for them.
            const std::string format = to_lower(value());
            if (format != "text") {
                throw std::invalid_argument{"Invalid value for -OutputFormat: " + format};
            }
        } else if (option == "-encodedcommand" && !chosen) {
            const auto bytes = from_base64(value());
            if (!bytes)
                throw std::invalid_argument{
                    "Cannot process the command because the value specified with "
                    "-EncodedCommand is not properly encoded."};
            request = {Form::encoded_command, from_utf16le(*bytes)};
            chosen = true;
        } else if (option == "-file" && !chosen) {
            const std::string& path = value();
            if (!file_exists(to_path(path))) {
                throw std::invalid_argument{
                    fmt::format("The argument '{}' to the -File parameter does not exist.", path)};
            }
            request = {Form::file, script_from_file(read_file(to_path(path))), path};
            chosen = true;
        } else if (option == "-command" && !chosen) {
            std::vector<std::string> script{value()};
            if (script[0] == "-") {
                request = {Form::session, {}};
            } else {
                // What follows the script is part of it, as PowerShell joins the rest of the command line.
                while (i + 1 < command.size()) script.push_back(command[++i]);
                request = {Form::command, join(script, " ")};
            }
            chosen = true;
        } else {
            throw std::invalid_argument{"Unsupported or repeated argument: " + command[i]};
        }
    }
    if (!chosen) throw std::invalid_argument{"No command was given."};
    return request;
}

class Program {
public:
    Program(Process& process, Firewall& firewall, ScheduledTasks& scheduled_tasks, const GroupPolicy& group_policy,
            const OemPage& oem_page, Faults& faults, Clock& clock)
        : _process{process},
          _group_policy{group_policy},
          _oem_page{oem_page},
          _host{firewall,
                scheduled_tasks,
                faults,
                clock,
                process.killed(),
                [this](const std::string& line) { _out(line); },
                [this](const std::string& message) { _errors.push_back(message); }},
          _session{_host} {}

    int run() {
        Request request;
        try {
            request = read_command_line(_process.command);
        } catch (const std::exception& error) {
            _process.print_error(std::string{error.what()} + "\n");
            return 64;
        }
        _form = request.form;
        if (request.form == Form::session) return _serve();
        if (request.form == Form::file) {
            if (const auto refused = refusal(_group_policy.execution_policy(), request.path)) {
                _process.print_error(*refused);
                return 1;
            }
        }
        const int code = _run_script(request.script);
        _flush_errors();
        return code;
    }

private:
    void _out(const std::string& line) { _process.print(_oem_page.through(line + "\n")); }

    /// PowerShell's exit code for a script that was not ended by `exit`: with -File only an error that ended the
    /// script counts; with a command, so does the last statement's failure.
    int _run_script(const std::string& script) {
        NodePtr tree;
        try {
            tree = parse(script);
        } catch (const SyntaxError& error) {
            _errors.push_back(describe_syntax_error(script, error));
            return 1;
        }
        try {
            const Session::Outcome outcome = _session.run(*tree);
            if (outcome.exit_code) return *outcome.exit_code;
            if (outcome.terminated) return 1;
            return _form == Form::file || outcome.last_succeeded ? 0 : 1;
        } catch (const Killed&) {
            return 1;
        }
    }

    /// One command per line, until "exit" or the end of the input. A line that does not parse runs not at all and
    /// writes nothing to the output.
    int _serve() {
        while (true) {
            const ChildProcess::Line line = _process.in.read_line(FOREVER, _process.killed());
            if (line.status != ChildProcess::Line::Status::read) return 0;
            std::string text = platform::from_oem(line.bytes);
            if (text.ends_with('\r')) text.pop_back();
            NodePtr tree;
            try {
                tree = parse(text);
            } catch (const SyntaxError& error) {
                _errors.push_back(describe_syntax_error(text, error));
                _flush_errors();
                continue;
            }
            try {
                const Session::Outcome outcome = _session.run(*tree);
                _flush_errors();
                if (outcome.exit_code) return *outcome.exit_code;
            } catch (const Killed&) {
                return 1;
            }
        }
    }

    void _flush_errors() {
        if (_form == Form::encoded_command) {
            std::string clixml =
                "#< CLIXML\n<Objs Version=\"1.1.0.1\" "
                "xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
            clixml += PROGRESS_RECORD;
            for (const std::string& error : _errors) clixml += "<S S=\"Error\">" + xml_text(error + "\r\n") + "</S>";
            _process.print_error(_oem_page.through(clixml + "</Objs>"));
        } else {
            for (const std::string& error : _errors) {
                _process.print_error(
                    _oem_page.through(error + "\n    + CategoryInfo          : NotSpecified: (:) [], CimException\n"));
            }
        }
        _errors.clear();
    }

    Process& _process;
    const GroupPolicy& _group_policy;
    const OemPage& _oem_page;
    Host _host;
    Session _session;
    Form _form = Form::encoded_command;
    std::vector<std::string> _errors;
};

}  // namespace

Tool powershell_tool(Firewall& firewall, ScheduledTasks& scheduled_tasks, const GroupPolicy& group_policy,
                     const OemPage& oem_page, Faults& faults, Clock& clock) {
    return [&firewall, &scheduled_tasks, &group_policy, &oem_page, &faults, &clock](Process& process) {
        return Program{process, firewall, scheduled_tasks, group_policy, oem_page, faults, clock}.run();
    };
}

}  // namespace zephyn::sandbox
