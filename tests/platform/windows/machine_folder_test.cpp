// The machine folder's descriptor as Windows stores and reads it, through the same calls as the program.
#include "platform/machine_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <gmock/gmock.h>
#include <sddl.h>

#include "support/files.h"
#include "support/machine_folder.h"
#include "tests/harness/temp_folder.h"
#include "tests/platform/windows/access_entry.h"

namespace zephyn {
namespace {

constexpr std::wstring_view MADE = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

struct Descriptor {
    Descriptor(const fs::path& path, SECURITY_INFORMATION what) {
        error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, &dacl, nullptr, &held);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { LocalFree(held); }

    std::wstring sddl(SECURITY_INFORMATION what) const {
        LPWSTR text = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(held, SDDL_REVISION_1, what, &text, nullptr))
            return {};
        std::wstring copy{text};
        LocalFree(text);
        return copy;
    }

    DWORD error = 0;
    PSECURITY_DESCRIPTOR held = nullptr;
    PACL dacl = nullptr;
};

constexpr SECURITY_INFORMATION OWNER_GROUP_DACL =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

TEST(MachineFolderOnWindows, TheDescriptorRoundTripsAsSddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(MADE.data(), SDDL_REVISION_1, &descriptor, nullptr));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, OWNER_GROUP_DACL,
                                                                     &text, nullptr));
    EXPECT_EQ(std::wstring_view{text}, MADE);
    LocalFree(text);
    LocalFree(descriptor);
}

TEST(MachineFolderOnWindows, AMadeFolderReadsBackProtectedWithTheTwoEntries) {
    const TempFolder disk;
    const fs::path folder = disk.path / "Zephyn";
    ASSERT_FALSE(platform::create_machine_folder(folder));
    EXPECT_EQ(platform::check_machine_folder(folder), platform::FolderVerdict::safe);

    const Descriptor read{folder, OWNER_GROUP_DACL};
    ASSERT_EQ(read.error, static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring stored = read.sddl(OWNER_GROUP_DACL);
    if (stored != MADE) {
        // Wine keeps the Unix owner and mode alone: here "O:S-1-5-21-0-0-0-1000G:S-1-5-21-0-0-0-513
        // D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)", its mode 0700.
        GTEST_SKIP() << "the system did not keep the descriptor (it reads back as " << fs::path{stored}.string()
                     << "); real Windows must show the protected DACL with its two entries and the owner";
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(read.held, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    ACL_SIZE_INFORMATION sizes{};
    ASSERT_TRUE(GetAclInformation(read.dacl, &sizes, sizeof(sizes), AclSizeInformation));
    EXPECT_EQ(sizes.AceCount, 2U);
}

TEST(MachineFolderOnWindows, AUsersWriteEntryIsRefusedAndTheFolderMadeAnew) {
    const TempFolder disk;
    const fs::path folder = disk.path / "Zephyn";
    ASSERT_FALSE(platform::create_machine_folder(folder));
    write_file(folder / "mine.txt", "kept");

    ASSERT_EQ(give_group(folder, WinBuiltinUsersSid, FILE_GENERIC_WRITE, GRANT_ACCESS),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::wstring stored = Descriptor{folder, DACL_SECURITY_INFORMATION}.sddl(DACL_SECURITY_INFORMATION);

    // Whatever the system kept of the entry, the folder is refused, moved aside with what it holds, and made anew.
    EXPECT_EQ(platform::check_machine_folder(folder), platform::FolderVerdict::open_to_others) << fs::path{stored};
    secure_machine_folder(folder);
    EXPECT_EQ(platform::check_machine_folder(folder), platform::FolderVerdict::safe);
    EXPECT_TRUE(fs::is_empty(folder));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator{disk.path}) {
        if (entry.path() != folder) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(read_file(aside[0] / "mine.txt"), "kept");
    if (stored.find(L";;;BU)") == std::wstring::npos) {
        // Wine turns it into the Unix mode, which reads back as Everyone: read and execute (0x1200a9).
        GTEST_SKIP() << "the system did not keep the Users entry (the DACL reads back as " << fs::path{stored}.string()
                     << "); real Windows must show that a Users write entry itself is refused";
    }
}

TEST(MachineFolderOnWindows, AReparsePointIsNeverTakenForTheFolder) {
    const TempFolder disk;
    const fs::path users = disk.path / "Users";
    const fs::path folder = disk.path / "Zephyn";
    create_folders(users);
    write_file(users / "mine.txt", "the user's");
    if (!CreateSymbolicLinkW(folder.c_str(), users.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !file_exists(folder / "mine.txt")) {
        GTEST_SKIP() << "no directory link to the folder could be made here (error " << GetLastError()
                     << "); real Windows must show that a junction or link is refused";
    }
    EXPECT_EQ(platform::check_machine_folder(folder), platform::FolderVerdict::reparse_point);
}

}  // namespace
}  // namespace zephyn
