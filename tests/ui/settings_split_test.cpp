/*
 * Checks the list of split apps from its path rules up to clicks in the settings tab. The click
 * tests feed a path to a faked dialog, press the buttons of a row and then compare three things:
 * the rows shown, the list in memory and the entries read back from the file. These agree after
 * each successful save and part ways when a save fails.
 */
#include <gmock/gmock.h>

#include "support/files.h"
#include "tests/ui/settings_world.h"
#include "ui/tabs/split_list_rules.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class SettingsSplit : public testing::Test, public SettingsWorld {};

// Trailing separators of either kind are dropped before the last component is taken, so
// "C:\Games\Steam\\/" gives "Steam". A drive root or a share root has no such component and keeps
// its whole text.
TEST(SplitListRules, NamesTheLastComponentAndComparesWithoutCase) {
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"C:\\Games\\Steam", "Steam"},
        {"C:\\Games\\Steam\\\\/", "Steam"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"D:\\a\\game.exe", "game.exe"},
    };
    for (const auto& c : names) EXPECT_EQ(split_list::display_name(c.path), c.name) << c.path;

    // The accented letters show that case is folded beyond ASCII: "çÃO" has to match "Ção".
    const std::vector<SplitAppEntry> listed{{.kind = "folder", .path = "C:\\Jogos\\Ção"},
                                            {.kind = "exe", .path = "C:/Tools/a.exe"}};
    EXPECT_TRUE(split_list::is_listed(listed, "c:\\JOGOS\\çÃO"));
    EXPECT_FALSE(split_list::is_listed(listed, "C:\\Tools\\a.exe"));
}

TEST_F(SettingsSplit, AddsTogglesAndRemovesByClickSavingEachChange) {
    show_settings();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(texts().contains(kit::tr_text("SET_NO_APPS")));

    // A cancelled dialog changes nothing.
    add("SET_ADD_FOLDER", folder_answers, "");
    // An empty answer stands for the cancelled dialog, and not even an empty file may be written
    // for it.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(file_exists(split_apps.file()));

    // The path is cleaned before it is stored: the slashes turn into backslashes, and the doubled
    // one, the "." and the trailing one disappear.
    add("SET_ADD_FOLDER", folder_answers, "C:/Games//Steam/./");
    add("SET_ADD_EXE", program_answers, "D:\\Tools\\x.exe");
    add("SET_ADD_EXE", program_answers, "E:\\y.exe");
    ASSERT_EQ(rows().size(), 3);
    EXPECT_FALSE(texts().contains(kit::tr_text("SET_NO_APPS")));
    EXPECT_THAT(in_file(), ElementsAre(SplitAppEntry{.kind = "folder", .path = "C:\\Games\\Steam"},
                                       SplitAppEntry{.kind = "exe", .path = "D:\\Tools\\x.exe"},
                                       SplitAppEntry{.kind = "exe", .path = "E:\\y.exe"}));
    EXPECT_TRUE(texts().contains("Steam"));

    // Switching an entry off keeps it in the file with enabled = false and only takes it out of
    // enabled_paths.
    click_box(0);
    EXPECT_FALSE(in_file().at(0).enabled);
    EXPECT_THAT(split_apps.enabled_paths(), ElementsAre("D:\\Tools\\x.exe", "E:\\y.exe"));

    // After the second row goes, the former third row acts on its own entry.
    click_remove(1);
    ASSERT_EQ(rows().size(), 2);
    click_box(1);
    EXPECT_THAT(in_file(), ElementsAre(SplitAppEntry{.kind = "folder", .path = "C:\\Games\\Steam", .enabled = false},
                                       SplitAppEntry{.kind = "exe", .path = "E:\\y.exe", .enabled = false}));

    // The rows move up after a removal, so index 0 names the remaining entry the second time.
    click_remove(0);
    click_remove(0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(texts().contains(kit::tr_text("SET_NO_APPS")));
    EXPECT_THAT(in_file(), ElementsAre());
    EXPECT_EQ(notices.snacks().showing(), "");
}

// The kind plays no part in the comparison: a listed folder also blocks a program of the same
// path. The notice follows the button that was pressed, not the kind of the entry already there.
TEST(SettingsSplitAdd, APathListedInAnyCaseOrKindIsRefused) {
    const struct {
        std::string_view button;
        QString chosen;
        std::string_view notice;  // empty: added
    } cases[] = {
        {"SET_ADD_FOLDER", "c:\\games\\STEAM\\", "SET_FOLDER_IN_LIST"},
        {"SET_ADD_EXE", "C:/GAMES/steam", "SET_EXE_IN_LIST"},
        {"SET_ADD_EXE", "c:\\tools\\B.EXE", "SET_EXE_IN_LIST"},
        // A hand-edited file may hold forward slashes, which make another path.
        {"SET_ADD_EXE", "C:\\Tools\\a.exe", ""},
    };
    // Each case gets its own world, because an added path or a notice still showing would change
    // the next result.
    for (const auto& c : cases) {
        SettingsWorld w;
        w.split_apps.add({.kind = "folder", .path = "C:\\Games\\Steam"});
        w.split_apps.add({.kind = "exe", .path = "C:/Tools/a.exe"});
        w.split_apps.add({.kind = "exe", .path = "C:\\Tools\\b.exe"});
        w.split_apps.save();
        w.show_settings();
        const std::vector<SplitAppEntry> before = w.in_file();

        // Each button has its own queue of dialog answers, so the path must go to the one that
        // matches.
        w.add(c.button, c.button == "SET_ADD_FOLDER" ? w.folder_answers : w.program_answers, c.chosen);
        if (c.notice.empty()) {
            EXPECT_EQ(w.in_file().size(), before.size() + 1) << c.chosen.toStdString();
            EXPECT_EQ(w.rows().size(), 4);
            EXPECT_EQ(w.notices.snacks().showing(), "");
        } else {
            EXPECT_EQ(w.in_file(), before) << c.chosen.toStdString();
            EXPECT_EQ(w.rows().size(), 3);
            EXPECT_EQ(w.notices.snacks().showing().toStdString(), t(c.notice)) << c.chosen.toStdString();
        }
    }
}

TEST_F(SettingsSplit, AFailedSaveIsLoggedAndShownAndTheRowsFollowTheList) {
    // Saved once while saving still works, so that the file holds three entries to compare with
    // later.
    for (const char* path : {"C:\\a.exe", "C:\\b.exe", "C:\\c.exe"}) split_apps.add({.path = path});
    split_apps.save();
    show_settings();
    // The temporary file cannot be made where a folder of its name stands.
    create_folders(fs::path{split_apps.file()} += ".tmp");

    click_remove(1);
    EXPECT_EQ(notices.snacks().showing(), kit::tr_text("SET_SPLIT_SAVE_FAIL"));
    EXPECT_THAT(log.text(), HasSubstr("Failed to save split_apps.json"));
    ASSERT_EQ(rows().size(), 2);
    // Row 1 is now c.exe, the entry after the removed one. Switching it off leaves a.exe as the
    // only enabled path, which proves that the rows were rebuilt from the list in memory.
    click_box(1);
    EXPECT_THAT(split_apps.enabled_paths(), ElementsAre("C:\\a.exe"));
    // The file keeps what it held; the list in memory goes with the next connect.
    EXPECT_EQ(in_file().size(), 3U);

    // Adding still works in memory after failed saves: a.exe, c.exe (off) and d.exe make three
    // rows and two enabled paths.
    add("SET_ADD_EXE", program_answers, "C:\\d.exe");
    EXPECT_EQ(rows().size(), 3);
    EXPECT_THAT(split_apps.enabled_paths(), ElementsAre("C:\\a.exe", "C:\\d.exe"));
}

}  // namespace
}  // namespace zephyn
