#include "platform/machine_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

namespace zephyn::platform {
namespace {

/// Owner Administrators, group Local System; a protected DACL, which takes nothing from the parent: full control for
/// Local System and Administrators, on the folder and inherited by the files and folders made in it.
constexpr wchar_t MACHINE_FOLDER_SDDL[] = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

/// What no one but the administrators may be granted, on the folder or, through an inherited entry, on its files.
/// Reading is among them: the tunnel's configuration holds its private key.
constexpr ACCESS_MASK REFUSED_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                       FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | FILE_READ_DATA |
                                       GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

struct LocalMemory {
    explicit LocalMemory(void* held) : memory{held} {}
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() { LocalFree(memory); }
    void* memory;
};

struct Handle {
    explicit Handle(HANDLE opened) : handle{opened} {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    HANDLE handle;
};

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(buffer);
    if (!CreateWellKnownSid(type, nullptr, buffer, &size)) return false;
    return EqualSid(sid, buffer) != FALSE;
}

/// Wine keeps no descriptor: a file's security is its Unix owner and mode, shown as the owner's SID and entries for
/// the owner and Everyone, and every process of the user runs with the same elevated token. There the owner's own SID
/// is the administrators'. Nothing on Windows answers to this name: ntdll.dll always loads from the system folder.
bool on_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

bool is_own_user(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
                      EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    CloseHandle(token);
    return same;
}

bool is_administration(PSID sid) {
    return is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid) ||
           (on_wine() && is_own_user(sid));
}

/// Whether an entry of the DACL grants a refused right to anyone but the administrators. Denying entries take
/// nothing away that matters here; an allowing entry of a kind that names no plain SID is taken as open.
bool opens_to_others(PACL dacl) {
    // No DACL at all grants everyone everything.
    if (dacl == nullptr) return true;
    ACL_SIZE_INFORMATION sizes{};
    if (!GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation)) return true;
    for (DWORD index = 0; index < sizes.AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
            continue;
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            return true;
        }
        // Both kinds share this layout up to the SID.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & REFUSED_RIGHTS) == 0) continue;
        if (!is_administration(&allowed->SidStart)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> program_data_folder() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr) path = std::filesystem::path{folder};
    CoTaskMemFree(folder);
    return path;
}

FolderVerdict check_machine_folder(const std::filesystem::path& path) {
    // The entry itself, never where a reparse point would lead.
    const Handle folder{CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (folder.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderVerdict::missing
                                                                              : FolderVerdict::unreadable;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder.handle, &information)) return FolderVerdict::unreadable;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderVerdict::reparse_point;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderVerdict::not_a_folder;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder.handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return FolderVerdict::unreadable;
    }
    const LocalMemory held{descriptor};
    if (owner == nullptr || !is_administration(owner)) return FolderVerdict::foreign_owner;
    if (opens_to_others(dacl)) return FolderVerdict::open_to_others;
    return FolderVerdict::safe;
}

std::error_code create_machine_folder(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(MACHINE_FOLDER_SDDL, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    const LocalMemory held{descriptor};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
}

}  // namespace zephyn::platform
