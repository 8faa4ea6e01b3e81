#include "platform/machine_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include "platform/windows/handle.h"
#include "platform/windows/security.h"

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
    if (!folder) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderVerdict::missing
                                                                              : FolderVerdict::unreadable;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder.get(), &information)) return FolderVerdict::unreadable;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderVerdict::reparse_point;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderVerdict::not_a_folder;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return FolderVerdict::unreadable;
    }
    const LocalMemory<void> held{descriptor};
    if (owner == nullptr || !is_administration(owner)) return FolderVerdict::foreign_owner;
    if (first_grant_to_others(dacl, REFUSED_RIGHTS, is_administration)) return FolderVerdict::open_to_others;
    return FolderVerdict::safe;
}

std::error_code create_machine_folder(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(MACHINE_FOLDER_SDDL, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    const LocalMemory<void> held{descriptor};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
}

}  // namespace zephyn::platform
