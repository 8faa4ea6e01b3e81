#include "platform/programs.h"

#include <QProcess>

#include "platform/windows/wide.h"

namespace zephyn::platform {

std::optional<std::filesystem::path> find_program(const std::string& name) {
    // We run elevated, so the current folder must not come before the system's own.
    SetSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE);
    std::wstring found(UNICODE_STRING_MAX_CHARS, L'\0');
    found.resize(
        SearchPathW(nullptr, widen(name).c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr));
    if (found.empty()) return std::nullopt;
    return found;
}

void hide_console(QProcess& process) {
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NO_WINDOW; });
}

}  // namespace zephyn::platform
