#include "platform/programs.h"

#include <cstdlib>
#include <sstream>

#include "platform/environment.h"

extern char** environ;

namespace zephyn::platform {
namespace {

/// "C:\\..." as the program names Windows' folders.
bool is_windows_path(std::string_view name) {
    return name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

}  // namespace

// The development build runs on a machine without Windows' folders: the program names them as on Windows, and the
// sandbox's tools that stand for their programs are found by file name on PATH, where the tests and "./dev run" put
// them.

std::string system_folder() {
    return R"(C:\Windows\System32)";
}

std::string program_files_folder() {
    return R"(C:\Program Files)";
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    std::error_code ignored;
    const std::filesystem::path program =
        native_path(is_windows_path(name) ? name.substr(name.find_last_of("\\/") + 1) : name);
    if (program.has_parent_path()) {
        if (is_regular_file(program, ignored)) return program;
        return std::nullopt;
    }
    const char* search_path = std::getenv("PATH");
    std::istringstream folders{search_path ? search_path : ""};
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (is_regular_file(folder / program, ignored)) return folder / program;
    }
    return std::nullopt;
}

Environment child_environment(const std::filesystem::path& temp_folder) {
    // The inherited one, which carries the sandbox's address to its tools, without curl's own home; HOME stays, for
    // the development machine's own programs need it.
    Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals);
        if (name == "CURL_HOME" || name == "TEMP" || name == "TMP" || name == "TMPDIR") continue;
        environment.emplace_back(std::move(name), text.substr(equals + 1));
    }
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) environment.emplace_back(name, temp_folder.string());
    return environment;
}

void hide_console(QProcess&) {}

}  // namespace zephyn::platform
