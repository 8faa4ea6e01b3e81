#include "platform/windows/security.h"

#include <sddl.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(buffer);
    if (CreateWellKnownSid(type, nullptr, buffer, &size) == FALSE) return false;
    return EqualSid(sid, buffer) != FALSE;
}

/// Nothing on Windows answers to this name, and ntdll.dll always loads from the system's own folder.
bool on_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

bool is_own_user(PSID sid) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) return false;
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) != FALSE &&
                      EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    CloseHandle(token);
    return same;
}

}  // namespace

bool is_administration(PSID sid) {
    return is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid) ||
           (on_wine() && is_own_user(sid));
}

bool is_trusted_installer(PSID sid) {
    PSID known = nullptr;
    if (ConvertStringSidToSidW(TRUSTED_INSTALLER, &known) == FALSE) return false;
    const LocalMemory<void> owned{known};
    return EqualSid(sid, known) != FALSE;
}

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(sid, &text) == FALSE) return "an unreadable SID";
    const LocalMemory<wchar_t> owned{text};
    return narrow(text);
}

std::optional<Grant> first_grant_to_others(PACL dacl, ACCESS_MASK rights, bool (*trusted)(PSID)) {
    const Grant everyone{"everyone", rights};
    if (dacl == nullptr) return everyone;
    ACL_SIZE_INFORMATION sizes{};
    if (GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation) == FALSE) return everyone;
    for (DWORD index = 0; index < sizes.AceCount; ++index) {
        void* entry = nullptr;
        if (GetAce(dacl, index, &entry) == FALSE) return everyone;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            return everyone;
        }
        // Both kinds share this layout up to the SID; a callback entry's condition is not weighed, so it counts as
        // granted.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & rights) == 0 || trusted(&allowed->SidStart)) continue;
        return Grant{sid_text(&allowed->SidStart), allowed->Mask, (header->AceFlags & INHERIT_ONLY_ACE) != 0};
    }
    return std::nullopt;
}

}  // namespace zephyn::platform
