#include "config/folders.h"

#include <gmock/gmock.h>

#include "platform/machine_folder.h"
#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

TEST(Folders, TheUserRootHoldsTheThreeWorkingFoldersWhereverItLies) {
    struct Row {
        const char* name;
        std::optional<fs::path> local_app_data;
        fs::path root;
    };
    const TempFolder disk;
    const fs::path base = disk.path / "Program Files" / "Zephyn VPN";
    const std::vector<Row> rows{
        {"LOCALAPPDATA that exists", disk.path / "AppData", disk.path / "AppData" / "Zephyn"},
        {"LOCALAPPDATA whose parents are missing", disk.path / "new" / "AppData" / "Local",
         disk.path / "new" / "AppData" / "Local" / "Zephyn"},
        {"no LOCALAPPDATA", std::nullopt, base / "Zephyn"},
    };
    create_folders(disk.path / "AppData");
    for (const Row& row : rows) {
        const Folders folders = Folders::create(base, row.local_app_data, disk.path / "ProgramData");
        EXPECT_EQ(folders.BASE_DIR, base) << row.name;
        EXPECT_EQ(folders.USER_RUNTIME_ROOT, row.root) << row.name;
        for (const auto& [folder, leaf] :
             {std::pair{folders.LOGS_DIR, "logs"}, {folders.TEMP_DIR, "temp"}, {folders.DATA_DIR, "data"}}) {
            EXPECT_EQ(folder, row.root / leaf) << row.name;
            EXPECT_TRUE(fs::is_directory(folder)) << row.name << ": " << leaf;
        }
    }
}

TEST(Folders, AFolderThatCannotBeMadeIsSkippedAndTheOthersAreStillMade) {
    const TempFolder disk;
    const fs::path root = disk.path / "Zephyn";
    create_folders(root / "logs");
    write_file(root / "logs" / "zephyn_flet.log", "earlier run\n");
    write_file(root / "temp", "a file where a folder belongs");

    const Folders folders = Folders::create(disk.path / "bin", disk.path, std::nullopt);

    EXPECT_EQ(read_file(root / "logs" / "zephyn_flet.log"), "earlier run\n");
    EXPECT_TRUE(fs::is_regular_file(folders.TEMP_DIR));
    EXPECT_TRUE(fs::is_directory(folders.DATA_DIR));
}

TEST(Folders, TheMachineFolderIsMadeForTheAdministratorsAloneOrIsNone) {
    const TempFolder disk;
    const Folders made = Folders::create(disk.path / "bin", disk.path, disk.path / "ProgramData");
    EXPECT_EQ(made.MACHINE_DIR, disk.path / "ProgramData" / "Zephyn");
    EXPECT_EQ(platform::check_machine_folder(made.MACHINE_DIR), platform::FolderVerdict::safe);
    // A machine without one gets no stand-in in the user's folders, where a user could change it.
    EXPECT_EQ(Folders::create(disk.path / "bin", disk.path, std::nullopt).MACHINE_DIR, fs::path{});
}

}  // namespace
}  // namespace zephyn
