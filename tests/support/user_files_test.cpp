// The per-user folder as a program of the user can leave it: a link planted at a file, at a folder, or at the
// per-user folder itself. The elevated client must refuse each write there, log the refusal, and leave the link's
// target as it was.

#include "platform/user_files.h"

#include <functional>

#include <gmock/gmock.h>

#include "config/preferences.h"
#include "config/split_apps.h"
#include "support/files.h"
#include "support/log.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

class UserFiles : public testing::Test {
protected:
    UserFiles() {
        create_folders(outside);
        write_file(outside / "target", "precious");
        platform::confine_user_folder(user);
    }
    UserFiles(const UserFiles&) = delete;
    UserFiles& operator=(const UserFiles&) = delete;
    ~UserFiles() override { platform::confine_user_folder({}); }

    /// Whether this system lets the test make symbolic links (Windows needs a privilege or developer mode).
    bool link(const fs::path& at, const fs::path& to) const {
        std::error_code error;
        fs::is_directory(to) ? fs::create_directory_symlink(to, at, error) : fs::create_symlink(to, at, error);
        return !error;
    }

    TempFolder disk;
    const fs::path outside = disk.path / "elsewhere";
    const fs::path user = disk.path / "Local" / "Zephyn";
    LogCapture log;
};

/// Each way the client writes a file of the per-user folder, given that file's path.
const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>>& writes() {
    static const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> all{
        {"write", [](const fs::path& file) { write_file(file, "attack"); }},
        {"append", [](const fs::path& file) { append_file(file, "attack"); }},
        {"replace", [](const fs::path& file) { replace_file(file, "attack"); }},
        {"write new", [](const fs::path& file) { (void)write_new_file(file, "attack"); }},
        {"rename onto", [](const fs::path& file) { rename_file(fs::path{file} += ".draft", file); }},
        {"remove",
         [](const fs::path& file) {
             if (!remove_file(file)) throw FileError{"remove", file, {}};
         }},
        {"log", [](const fs::path& file) { (void)file_log_sink(file); }},
        {"settings",
         [](const fs::path& file) {
             Preferences preferences{file};
             preferences.set("language", "de");
             if (!preferences.save()) throw FileError{"save", file, {}};
         }},
        {"split list",
         [](const fs::path& file) {
             SplitAppStore store{file};
             store.save();
         }},
    };
    return all;
}

TEST_F(UserFiles, ALinkAtTheFileAFolderOrTheUserFolderIsRefusedLoggedAndItsTargetUntouched) {
    struct Plant {
        std::string name;
        /// The link's place and target; the file written is then `file`.
        fs::path at, to, file;
    };
    const Plant plants[] = {
        {"the file", user / "logs" / "file.txt", outside / "target", user / "logs" / "file.txt"},
        {"a folder", user / "logs", outside, user / "logs" / "target"},
        {"the user folder", user, outside, user / "target"},
    };
    for (const Plant& plant : plants) {
        for (const auto& [write, run] : writes()) {
            SCOPED_TRACE(write + " with a link at " + plant.name);
            fs::remove_all(user.parent_path());
            fs::create_directories(plant.at.parent_path());
            if (!link(plant.at, plant.to)) GTEST_SKIP() << "this system does not let the test make a link";
            // The renamed file, beside the file written.
            write_file(plant.name == "the file" ? fs::path{plant.file} += ".draft" : outside / "target.draft", "draft");

            EXPECT_ANY_THROW(run(plant.file));
            EXPECT_EQ(read_file(outside / "target"), "precious");
            EXPECT_TRUE(fs::is_symlink(plant.at));
            EXPECT_THAT(log.text(), HasSubstr("| WARNING | support.files | Refused to "));
            std::size_t count = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator{outside}) ++count;
            EXPECT_EQ(count, plant.name == "the file" ? 1U : 2U) << "a file was made through the link";
            std::error_code ignored;
            fs::remove(outside / "target.draft", ignored);
        }
    }
}

TEST_F(UserFiles, ARefusedReplaceLeavesTheOldFileAsItWas) {
    const fs::path settings = user / "settings.json";
    create_folders(user);
    write_file(settings, R"({"language": "fr"})");
    if (!link(fs::path{settings}.replace_extension(".tmp"), outside / "target")) GTEST_SKIP() << "no links here";

    Preferences preferences{settings};
    preferences.set("language", "de");
    EXPECT_FALSE(preferences.save());
    EXPECT_EQ(read_file(settings), R"({"language": "fr"})");
    EXPECT_EQ(read_file(outside / "target"), "precious");
    EXPECT_THAT(log.text(), HasSubstr("Refused to write "));
}

TEST_F(UserFiles, WithoutALinkEveryWriteWorksAsBefore) {
    const fs::path file = user / "logs" / "file.txt";
    create_folders(file.parent_path());
    write_file(file, "one");
    append_file(file, " two");
    EXPECT_EQ(read_file(file), "one two");
    replace_file(file, "three");
    EXPECT_FALSE(write_new_file(file, "four"));
    write_file(fs::path{file} += ".draft", "five");
    rename_file(fs::path{file} += ".draft", file);
    EXPECT_EQ(read_file(file), "five");
    EXPECT_TRUE(remove_file(file));
    EXPECT_TRUE(remove_file(file));
    EXPECT_FALSE(file_exists(file));
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("Refused")));
}

}  // namespace
}  // namespace zephyn
