#include "platform/run_key.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {

void delete_run_values(const std::vector<std::string>& names) noexcept {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_WRITE, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    try {
        for (const std::string& name : names) {
            const LSTATUS status = RegDeleteValueW(key, widen(name).c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) break;
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): best effort, as promised
    }
    RegCloseKey(key);
}

}  // namespace zephyn::platform
