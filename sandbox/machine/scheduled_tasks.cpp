#include "sandbox/machine/scheduled_tasks.h"

#include <array>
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

/// The labels of "/fo list /v", and the states, in a display language of Windows.
struct Words {
    std::array<std::string_view, 14> labels;
    std::string_view ready;
    std::string_view disabled;
    std::string_view enabled;
    std::string_view folder;
};

const Words& words_of(const std::string& language) {
    static const std::map<std::string, Words> all{
        {"en",
         {{"HostName", "TaskName", "Next Run Time", "Status", "Logon Mode", "Last Run Time", "Last Result", "Author",
           "Task To Run", "Start In", "Comment", "Scheduled Task State", "Run As User", "Schedule Type"},
          "Ready",
          "Disabled",
          "Enabled",
          "Folder"}},
        {"es",
         {{"Nombre de host", "Nombre de tarea", "Hora pr\u00f3xima ejecuci\u00f3n", "Estado",
           "Modo de inicio de sesi\u00f3n", "\u00daltimo tiempo de ejecuci\u00f3n", "\u00daltimo resultado", "Autor",
           "Tarea que se ejecutar\u00e1", "Iniciar en", "Comentario", "Estado de tarea programada",
           "Ejecutar como usuario", "Tipo de programaci\u00f3n"},
          "Listo",
          "Deshabilitado",
          "Habilitado",
          "Carpeta"}},
        {"fr",
         {{"Nom de l'h\u00f4te", "Nom de la t\u00e2che", "Prochaine ex\u00e9cution", "Statut",
           "Mode d'ouverture de session", "Derni\u00e8re ex\u00e9cution", "Dernier r\u00e9sultat", "Auteur",
           "T\u00e2che \u00e0 ex\u00e9cuter", "D\u00e9marrer dans", "Commentaire",
           "\u00c9tat de la t\u00e2che planifi\u00e9e", "Ex\u00e9cuter en tant qu'utilisateur",
           "Type de planification"},
          "Pr\u00eat",
          "D\u00e9sactiv\u00e9",
          "Activ\u00e9",
          "Dossier"}},
        {"de",
         {{"Hostname", "Aufgabenname", "N\u00e4chste Laufzeit", "Status", "Anmeldemodus", "Letzte Laufzeit",
           "Letztes Ergebnis", "Autor", "Auszuf\u00fchrende Aufgabe", "Starten in", "Kommentar",
           "Status der geplanten Aufgabe", "Als Benutzer ausf\u00fchren", "Zeitplantyp"},
          "Bereit",
          "Deaktiviert",
          "Aktiviert",
          "Ordner"}},
    };
    const auto found = all.find(language);
    return found == all.end() ? all.at("en") : found->second;
}

std::string xml_text(std::string_view text) {
    return replace_all(replace_all(replace_all(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

/// The task's definition as the Task Scheduler exports it. It splits the /tr command line into the program (in its
/// quotes, when it had them) and what follows.
std::string task_xml(const ScheduledTasks::Task& task) {
    const std::string& line = task.task_to_run;
    const std::size_t end = line.starts_with('"') ? line.find('"', 1) : line.find(' ');
    const std::size_t split_at = end == std::string::npos ? line.size() : end + (line.starts_with('"') ? 1 : 0);
    const std::string command = line.substr(0, split_at);
    const std::string arguments = trim(std::string_view{line}.substr(split_at));
    std::string xml = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo>\n    <URI>\\{}</URI>\n  </RegistrationInfo>\n"
        "  <Triggers>\n    <LogonTrigger>\n      <Enabled>true</Enabled>\n    </LogonTrigger>\n  </Triggers>\n"
        "  <Principals>\n    <Principal id=\"Author\">\n      <RunLevel>{}</RunLevel>\n    </Principal>\n"
        "  </Principals>\n"
        "  <Settings>\n    <Enabled>{}</Enabled>\n  </Settings>\n"
        "  <Actions Context=\"Author\">\n    <Exec>\n      <Command>{}</Command>\n",
        xml_text(task.name), task.run_level == "highest" ? "HighestAvailable" : "LeastPrivilege",
        task.enabled ? "true" : "false", xml_text(command));
    if (!arguments.empty()) xml += fmt::format("      <Arguments>{}</Arguments>\n", xml_text(arguments));
    return xml + "    </Exec>\n  </Actions>\n</Task>\n";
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

void ScheduledTasks::set_display_language(std::string language) {
    _language.set(std::move(language));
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
            const auto options = read_options(process, "query", {"tn", "fo"}, {"v", "xml"});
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
    if (options.contains("xml")) {
        if (options.contains("fo") || options.contains("v")) {
            process.print_error("ERROR: Invalid syntax.\nType \"SCHTASKS /QUERY /?\" for usage.\n");
            return 1;
        }
        process.print(task_xml(*found));
        return 0;
    }
    const Words& words = words_of(_language.get());
    const std::string status{found->enabled ? words.ready : words.disabled};
    const std::string format = options.contains("fo") ? to_lower(options.at("fo")) : "table";
    if (format == "list" && options.contains("v")) {
        const std::array<std::string, 14> values{"ZEPHYN-PC",
                                                 "\\" + found->name,
                                                 "N/A",
                                                 status,
                                                 "Interactive only",
                                                 "30/11/1999 00:00:00",
                                                 "267011",
                                                 "ZEPHYN-PC\\user",
                                                 found->task_to_run,
                                                 "N/A",
                                                 "N/A",
                                                 std::string{found->enabled ? words.enabled : words.disabled},
                                                 "user",
                                                 "At logon time"};
        process.print(fmt::format("\n{}: \\\n", words.folder));
        for (std::size_t at = 0; at < values.size(); ++at) {
            const std::string label = std::string{words.labels.at(at)} + ":";
            // The values begin in one column, counted in characters.
            process.print(label + std::string(char_count(label) < 38 ? 38 - char_count(label) : 1, ' ') +
                          values.at(at) + "\n");
        }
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
