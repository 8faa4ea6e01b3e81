// The program folder's check against what Windows, or Wine, answers for a folder that the running user made.
#include "platform/folder_access.h"

#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>

#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

bool on_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

/// Replaces the folder's access list with one entry: everyone may do anything.
void open_to_everyone(const fs::path& folder) {
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(everyone);
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = FILE_ALL_ACCESS;
    grant.grfAccessMode = SET_ACCESS;
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL dacl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &dacl), static_cast<DWORD>(ERROR_SUCCESS));
    const DWORD set = SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    LocalFree(dacl);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(FolderAccessOnWindows, AFolderAsTheUserMadeItIsTheUsersAndOneOpenToEveryoneIsEveryones) {
    const TempFolder made;
    const std::optional<std::string> writer = platform::folder_writer(made.path);
    if (on_wine()) {
        // Wine answers with the Unix owner, shown as the running user, whose every process is elevated: there is no
        // one else who could be an administrator. Its mode, with no write for others, lets no one else in.
        EXPECT_EQ(writer, std::nullopt);
    } else {
        // On Windows the user who made it owns it, and an owner may always change the access list.
        ASSERT_TRUE(writer.has_value());
        EXPECT_THAT(*writer, HasSubstr("S-1-5-21-"));
    }

    // Wine keeps this as the Unix mode's write bits for others, and answers with an Everyone entry again.
    const TempFolder opened;
    open_to_everyone(opened.path);
    const std::optional<std::string> everyone = platform::folder_writer(opened.path);
    ASSERT_TRUE(everyone.has_value());
    if (!on_wine()) return;  // the owner is named first there
    EXPECT_THAT(*everyone, HasSubstr("S-1-1-0"));
}

}  // namespace
}  // namespace zephyn
