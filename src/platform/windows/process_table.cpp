#include "platform/process_table.h"

#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace zephyn::platform {
namespace {

std::string image_path_of(DWORD pid) {
    // The limited right is granted for other users' processes too, except the protected ones.
    const Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
    if (!process) return {};
    std::wstring path(UNICODE_STRING_MAX_CHARS, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    // Flag 0: the Win32 form ("C:\..."), which is how the program's own paths are written.
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
    path.resize(size);
    return narrow(path);
}

}  // namespace

std::uint32_t current_session() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

std::optional<std::vector<RunningProcess>> processes_of_image(std::string_view image_name) {
    const Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (!snapshot) return std::nullopt;
    const std::wstring wanted = widen(image_name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::vector<RunningProcess> found;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        RunningProcess process{.pid = entry.th32ProcessID};
        DWORD session = 0;
        if (ProcessIdToSessionId(entry.th32ProcessID, &session)) process.session = session;
        process.image_path = image_path_of(entry.th32ProcessID);
        found.push_back(std::move(process));
    }
    if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    return found;
}

}  // namespace zephyn::platform
