// The development build's machine folder is the running user's alone (mode 0700, theirs, not a link), as the
// administrators' DACL makes it on Windows; what another could have planted stands for a folder that a user made
// before the program's first run.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine_folder.h"
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

/// What a folder of that name holds aside from ours, where it was moved.
std::vector<fs::path> moved_aside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator{folder.parent_path()}) {
        if (path_text(entry.path().filename()).starts_with(path_text(folder.filename()) + ".aside-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(PlantedMachineFolder, IsMovedAsideWithWhatItHoldsAndNothingIsHandedOverFromIt) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& users)> plant;
    };
    const std::vector<Row> rows{
        {"open to others",
         [](const fs::path& folder, const fs::path&) {
             create_folders(folder);
             fs::permissions(folder, fs::perms::all);
             write_file(folder / "mine.txt", "the user's");
         }},
        {"another's",
         [](const fs::path& folder, const fs::path&) {
             create_folders(folder);
             write_file(folder / "mine.txt", "the user's");
             ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0) << "changing a folder's owner needs root";
         }},
        {"a link to the user's folder",
         [](const fs::path& folder, const fs::path& users) {
             create_folders(users);
             write_file(users / "mine.txt", "the user's");
             fs::create_directory_symlink(users, folder);
         }},
    };
    if (geteuid() != 0) GTEST_SKIP() << "a folder of another owner can be made only by root";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionWorld client;
        const fs::path folder = client.world.folders.MACHINE_DIR;
        const fs::path users = client.disk.path / "Users" / "them";
        fs::remove_all(folder);
        row.plant(folder, users);

        const std::size_t from = client.mark();
        client.controller->connect_via_pool("BR", std::vector{client.program("Edge/msedge.exe")}, "split");
        const auto connected = client.await({"connected", "connect_failed"}, from);
        ASSERT_EQ(connected->kind, EventKind::connected) << client.log.text();
        const std::size_t then = client.mark();
        client.controller->disconnect();
        ASSERT_TRUE(client.await({"disconnected"}, then));

        EXPECT_EQ(platform::check_machine_folder(folder), platform::FolderVerdict::safe);
        const std::vector<fs::path> files = client.handed_over();
        EXPECT_THAT(files, Contains(testing::Property(&fs::path::extension, fs::path{".conf"})));
        for (const fs::path& file : files) EXPECT_EQ(file.parent_path(), folder) << path_text(file);
        EXPECT_TRUE(fs::is_empty(folder));
        const std::vector<fs::path> aside = moved_aside(folder);
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(read_file(aside[0] / "mine.txt"), "the user's");
        EXPECT_THAT(client.log.text(), HasSubstr("made anew"));
        EXPECT_THAT(client.leftovers(), IsEmpty());
    }
}

}  // namespace
}  // namespace zephyn
