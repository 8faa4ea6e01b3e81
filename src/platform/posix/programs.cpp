#include "platform/programs.h"

#include <cstdlib>
#include <sstream>

#include "platform/environment.h"

namespace zephyn::platform {

std::optional<std::filesystem::path> find_program(const std::string& name) {
    std::error_code ignored;
    const std::filesystem::path program = native_path(name);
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

void hide_console(QProcess&) {}

}  // namespace zephyn::platform
