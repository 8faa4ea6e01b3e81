#include "platform/folder_access.h"

#include <windows.h>

#include <array>
#include <memory>

#include <aclapi.h>
#include <fmt/format.h>
#include <sddl.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

/// Rights that let their holder put a file of theirs where ours lies: write or add (a file's data, a folder's new
/// file), append (a new subfolder), delete the folder or what is in it, and take it or change its access list.
constexpr ACCESS_MASK CHANGES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

/// NT SERVICE\TrustedInstaller, which owns the system's own folders; it has no WELL_KNOWN_SID_TYPE.
constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(sid, &text) == FALSE) return "an unreadable SID";
    const std::unique_ptr<wchar_t, LocalMemory> owned{text};
    return narrow(text);
}

bool is_sid(PSID sid, const wchar_t* text) {
    PSID known = nullptr;
    if (ConvertStringSidToSidW(text, &known) == FALSE) return false;
    const std::unique_ptr<void, LocalMemory> owned{known};
    return EqualSid(sid, known) != FALSE;
}

/// The administrators, the system and the installer service; the owner's stand-ins too, as the owner is checked
/// on its own.
bool is_trusted(PSID sid) {
    constexpr std::array TRUSTED{WinBuiltinAdministratorsSid, WinLocalSystemSid, WinCreatorOwnerSid,
                                 WinCreatorOwnerRightsSid};
    for (const WELL_KNOWN_SID_TYPE type : TRUSTED) {
        if (IsWellKnownSid(sid, type) != FALSE) return true;
    }
    return is_sid(sid, TRUSTED_INSTALLER);
}

/// Whoever may own the folder: an owner may always change its access list.
bool is_trusted_owner(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != FALSE ||
           IsWellKnownSid(sid, WinLocalSystemSid) != FALSE || is_sid(sid, TRUSTED_INSTALLER);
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
    const std::unique_ptr<void, LocalMemory> owned{descriptor};
    if (owner == nullptr || !is_trusted_owner(owner)) {
        return fmt::format("it belongs to {}, who may change its access list", owner ? sid_text(owner) : "no one");
    }
    if (dacl == nullptr) return "it has no access list, which lets everyone change it";
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (GetAce(dacl, index, &entry) == FALSE) return fmt::format("its access entry {} could not be read", index);
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // A conditional entry has the same layout; its condition is not weighed, so it counts as granted.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID trustee = &allowed->SidStart;
        if ((allowed->Mask & CHANGES) != 0 && !is_trusted(trustee)) {
            return fmt::format("its access list grants {} the rights 0x{:08x}{}", sid_text(trustee), allowed->Mask,
                               (header->AceFlags & INHERIT_ONLY_ACE) != 0 ? " on what it holds" : "");
        }
    }
    return std::nullopt;
}

void load_libraries_from_system_only() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace zephyn::platform
