#include "platform/folder_access.h"

#include <QString>
#include <QSysInfo>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

bool on_windows() {
    return QSysInfo::productType() == "windows";
}

/// What set_folder_access ends with when the folder answers with another owner or list than it was given.
constexpr int SET_BUT_NOT_KEPT = 3;

/// Administrators own it; the system and the administrators may do anything, users may read and run.
constexpr const char* INSTALLED = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

TEST(FolderAccess, AnAccessListThatLetsANonAdministratorChangeTheFolderIsNamed) {
    if (!on_windows()) GTEST_SKIP() << "Access lists are Windows'; the development build's stand-in reads the mode";
    struct Case {
        const char* name;
        std::string sddl;
        std::optional<std::string> writer;  // what the answer names; nothing when no one else may change the folder
    };
    const std::string installed = INSTALLED;
    const std::vector<Case> cases{
        {"as an installer lays it out", installed, std::nullopt},
        {"the installer service owns it",
         "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" + installed.substr(4), std::nullopt},
        {"denied entries take nothing away from the administrators", installed + "(D;;FA;;;WD)", std::nullopt},
        {"users may modify", installed + "(A;OICI;0x1301bf;;;BU)", "S-1-5-32-545"},
        {"authenticated users may add a file", installed + "(A;;0x2;;;AU)", "S-1-5-11"},
        {"everyone may add a subfolder", installed + "(A;;0x4;;;WD)", "S-1-1-0"},
        {"the interactive user may delete what it holds", installed + "(A;;0x40;;;IU)", "S-1-5-4"},
        {"users may change its access list", installed + "(A;;WD;;;BU)", "S-1-5-32-545"},
        {"users may take it", installed + "(A;;WO;;;BU)", "S-1-5-32-545"},
        {"users may delete it", installed + "(A;;SD;;;BU)", "S-1-5-32-545"},
        {"everyone gets all on the files in it", installed + "(A;OICIIO;GA;;;WD)", "S-1-1-0"},
        {"users may write, generically", installed + "(A;;GW;;;BU)", "S-1-5-32-545"},
        {"the user's own account may modify", installed + "(A;OICI;0x1301bf;;;{user})", "S-1-5-21-"},
        {"the user owns it", "O:{user}" + installed.substr(4), "S-1-5-21-"},
        {"no access list at all", "O:BAD:NO_ACCESS_CONTROL", "everyone"},
    };
    std::string not_kept;
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        const TempFolder folder;
        const ProcessResult set = get_process_runner().run(
            {path_text(beside_tests("set_folder_access")), given.sddl, path_text(folder.path)}, 60s);
        ASSERT_TRUE(set.exited() && (set.exit_code == 0 || set.exit_code == SET_BUT_NOT_KEPT))
            << set.failure << set.err;
        if (set.exit_code == SET_BUT_NOT_KEPT) {
            not_kept += fmt::format("\n  {}: {}", given.name, trim(set.out));
            continue;
        }
        const std::optional<std::string> writer = platform::folder_writer(folder.path);
        if (!given.writer) {
            EXPECT_EQ(writer, std::nullopt);
        } else {
            ASSERT_TRUE(writer.has_value());
            EXPECT_THAT(*writer, HasSubstr(*given.writer));
        }
    }
    if (!not_kept.empty()) {
        GTEST_SKIP() << "The system took these owners and access lists but answers with others, as Wine does: it keeps "
                        "only the Unix mode, and answers with the Wine user as the owner. Real Windows shows them:"
                     << not_kept;
    }
}

TEST(FolderAccess, AFolderAsTheDevelopmentUserMadeItPasses) {
    if (on_windows()) GTEST_SKIP() << "Windows reads the owner and the access list (tests/platform/windows)";
    // The development build's user stands for the administrator, and the folder is made with its own mode.
    const TempFolder folder;
    EXPECT_EQ(platform::folder_writer(folder.path), std::nullopt);
}

TEST(FolderAccess, TheStandInRefusesAModeThatLetsOthersWrite) {
    if (on_windows()) GTEST_SKIP() << "Windows reads the access list";
    const std::vector<std::pair<fs::perms, std::optional<std::string>>> cases{
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         std::nullopt},
        {fs::perms::owner_all | fs::perms::group_all, "its group"},
        {fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec, "every user"},
        {fs::perms::all | fs::perms::sticky_bit, "every user"},
    };
    for (const auto& [mode, expected] : cases) {
        const TempFolder folder;
        fs::permissions(folder.path, mode);
        const std::optional<std::string> writer = platform::folder_writer(folder.path);
        if (!expected) {
            EXPECT_EQ(writer, std::nullopt);
        } else {
            ASSERT_TRUE(writer.has_value());
            EXPECT_THAT(*writer, HasSubstr(*expected));
        }
    }
}

TEST(FolderAccess, AFolderWhoseSecurityCannotBeReadCountsAsChangeable) {
    const TempFolder parent;
    const std::optional<std::string> writer = platform::folder_writer(parent.path / "absent");
    ASSERT_TRUE(writer.has_value());
    EXPECT_THAT(*writer, HasSubstr("could not be read"));
}

}  // namespace
}  // namespace zephyn
