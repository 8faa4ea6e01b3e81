#include "platform/folder_access.h"

#include <windows.h>

#include <aclapi.h>
#include <fmt/format.h>

#include "platform/windows/security.h"

namespace zephyn::platform {
namespace {

/// Rights that let their holder put a file of theirs where ours lies: write or add (a file's data, a folder's new
/// file), append (a new subfolder), delete the folder or what is in it, and take it or change its access list.
constexpr ACCESS_MASK CHANGES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

/// Whoever may own the folder: an owner may always change its access list.
bool is_trusted_owner(PSID sid) {
    return is_administration(sid) || is_trusted_installer(sid);
}

/// The owners, and the stand-ins for whoever owns what is made in the folder, as the owner is checked on its own.
bool is_trusted(PSID sid) {
    return is_trusted_owner(sid) || IsWellKnownSid(sid, WinCreatorOwnerSid) != FALSE ||
           IsWellKnownSid(sid, WinCreatorOwnerRightsSid) != FALSE;
}

}  // namespace

std::optional<std::string> folder_writer(const std::filesystem::path& folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return fmt::format("its owner and access list could not be read (error {})", error);
    const LocalMemory<void> owned{descriptor};
    if (owner == nullptr || !is_trusted_owner(owner)) {
        return fmt::format("it belongs to {}, who may change its access list", owner ? sid_text(owner) : "no one");
    }
    if (const auto grant = first_grant_to_others(dacl, CHANGES, is_trusted)) {
        return fmt::format("its access list grants {} the rights 0x{:08x}{}", grant->trustee, grant->rights,
                           grant->inherit_only ? " on what it holds" : "");
    }
    return std::nullopt;
}

void load_libraries_from_system_only() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace zephyn::platform
