#include "config/split_apps.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::ElementsAre;

struct SplitAppsTest : testing::Test {
    TempFolder disk;
    fs::path file = disk.path / "split_apps.json";
};

TEST_F(SplitAppsTest, ReadsWhatTheFileHoldsAndDropsWhatIsNoEntry) {
    const struct {
        const char* text;
        std::vector<SplitAppEntry> entries;
    } cases[] = {
        {R"({"entries": [{"path": "C:\\a.exe"}]})", {{.kind = "exe", .path = "C:\\a.exe", .enabled = true}}},
        {R"({"entries": [5, {"path": ""}, {"path": 3}, {"kind": "folder", "path": "D:\\Games", "enabled": 0},
                         {"kind": "dll", "path": "x", "enabled": "false"}]})",
         {{.kind = "folder", .path = "D:\\Games", .enabled = false}, {.kind = "dll", .path = "x", .enabled = true}}},
        {R"({"version": 7})", {}},
        {"not json", {}},
        {"[1, 2]", {}},
        {R"({"entries": 5})", {}},
    };
    for (const auto& c : cases) {
        write_file(file, c.text);
        EXPECT_EQ(SplitAppStore::load(file), c.entries) << c.text;
    }
    EXPECT_THAT(SplitAppStore::load(disk.path / "missing.json"), ElementsAre());
}

TEST_F(SplitAppsTest, SavesTheWholeListInItsFixedFormAndGivesEnabledPathsInOrder) {
    write_file(file, R"({"extra": 1, "entries": [{"kind": "folder", "path": "C:\\Jogos\\Çà", "x": 2},
                                                   {"path": "C:\\b.exe", "enabled": false}]})");
    SplitAppStore store{file};
    store.add({.kind = "exe", .path = "C:\\c.exe"});
    EXPECT_THAT(store.enabled_paths(), ElementsAre("C:\\Jogos\\Çà", "C:\\c.exe"));
    store.save();
    EXPECT_EQ(read_file(file),
              "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n    {\r\n      \"kind\": \"folder\",\r\n"
              "      \"path\": \"C:\\\\Jogos\\\\\\u00c7\\u00e0\",\r\n      \"enabled\": true\r\n    },\r\n"
              "    {\r\n      \"kind\": \"exe\",\r\n      \"path\": \"C:\\\\b.exe\",\r\n      \"enabled\": false\r\n"
              "    },\r\n    {\r\n      \"kind\": \"exe\",\r\n      \"path\": \"C:\\\\c.exe\",\r\n"
              "      \"enabled\": true\r\n    }\r\n  ]\r\n}");
    EXPECT_EQ(SplitAppStore::load(file), store.entries());
    store.remove(0);
    store.remove(0);
    store.remove(0);
    store.save();
    EXPECT_EQ(read_file(file), "{\r\n  \"version\": 1,\r\n  \"entries\": []\r\n}");
    EXPECT_FALSE(file_exists(disk.path / "split_apps.json.bad"));
}

TEST_F(SplitAppsTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSaveReplacesIt) {
    write_file(file, R"({"entries": [{"path": "C:\\a.exe"},)");
    SplitAppStore store{file};
    EXPECT_THAT(store.entries(), ElementsAre());
    store.add({.path = "C:\\new.exe"});
    store.save();
    EXPECT_EQ(read_file(disk.path / "split_apps.json.bad"), R"({"entries": [{"path": "C:\\a.exe"},)");
    write_file(disk.path / "split_apps.json.bad", "kept");
    store.save();
    EXPECT_EQ(read_file(disk.path / "split_apps.json.bad"), "kept");
}

}  // namespace
}  // namespace zephyn
