// The program folder's check against what Windows, or Wine, answers for a folder that the running user made.
#include "platform/folder_access.h"

#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>

#include "tests/harness/temp_folder.h"
#include "tests/platform/windows/access_entry.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

bool on_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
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
    // Everyone may do anything, in place of every other entry.
    ASSERT_EQ(give_group(opened.path, WinWorldSid, FILE_ALL_ACCESS, SET_ACCESS), static_cast<DWORD>(ERROR_SUCCESS));
    const std::optional<std::string> everyone = platform::folder_writer(opened.path);
    ASSERT_TRUE(everyone.has_value());
    if (!on_wine()) return;  // the owner is named first there
    EXPECT_THAT(*everyone, HasSubstr("S-1-1-0"));
}

}  // namespace
}  // namespace zephyn
