#include "platform/command_line.h"

#include <windows.h>

#include <string_view>

namespace zephyn::platform {

std::optional<std::filesystem::path> program_argument() {
    // The program's own word follows simpler rules than the arguments: quotes enclose it, and nothing is escaped.
    const std::wstring_view line = GetCommandLineW();
    const std::wstring_view word =
        line.starts_with(L'"') ? line.substr(1, line.find(L'"', 1) - 1) : line.substr(0, line.find_first_of(L" \t"));
    if (word.empty()) return std::nullopt;
    return std::filesystem::path{word};
}

}  // namespace zephyn::platform
