// Giving a well-known group rights on a folder, through the same calls as an administrator's tools. Windows only.
#pragma once

#include <windows.h>

#include <filesystem>

#include <aclapi.h>

namespace zephyn {

/// Gives `group` the rights on the folder and, inherited, on what it holds: beside its entries (GRANT_ACCESS) or in
/// their place (SET_ACCESS). The access list becomes protected. ERROR_SUCCESS, or what failed.
inline DWORD give_group(const std::filesystem::path& folder, WELL_KNOWN_SID_TYPE group, ACCESS_MASK rights,
                        ACCESS_MODE mode) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    if (CreateWellKnownSid(group, nullptr, sid, &size) == FALSE) return GetLastError();
    PACL before = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    if (mode != SET_ACCESS) {
        const DWORD read = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                 nullptr, &before, nullptr, &held);
        if (read != ERROR_SUCCESS) return read;
    }
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = rights;
    grant.grfAccessMode = mode;
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL after = nullptr;
    DWORD result = SetEntriesInAclW(1, &grant, before, &after);
    LocalFree(held);
    if (result != ERROR_SUCCESS) return result;
    result = SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   after, nullptr);
    LocalFree(after);
    return result;
}

}  // namespace zephyn
