#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zephyn::platform {

std::filesystem::path executable_path() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::optional<std::filesystem::path> path_variable(const char* name) {
    if (const char* value = std::getenv(name)) return value;
    return std::nullopt;
}

void set_path_variable(const char* name, const std::filesystem::path& value) {
    setenv(name, value.c_str(), 1);
}

std::filesystem::path native_path(std::string_view text) {
    std::string path{text};
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace zephyn::platform
