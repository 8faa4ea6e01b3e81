#include "platform/environment.h"

#include "platform/windows/wide.h"

namespace zephyn::platform {

std::filesystem::path executable_path() {
    std::wstring path(UNICODE_STRING_MAX_CHARS, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::optional<std::filesystem::path> path_variable(const char* name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0), L'\0');
    if (value.empty()) return std::nullopt;
    value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size())));
    return value;
}

void set_path_variable(const char* name, const std::filesystem::path& value) {
    SetEnvironmentVariableW(widen(name).c_str(), value.c_str());
}

std::filesystem::path native_path(std::string_view text) {
    return widen(text);
}

}  // namespace zephyn::platform
