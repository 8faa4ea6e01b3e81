#include "config/preferences.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/thread.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

struct PreferencesTest : testing::Test {
    TempFolder disk;
    LogCapture log;
    Folders folders{.USER_RUNTIME_ROOT = disk.path / "Zephyn", .TEMP_DIR = disk.path / "Zephyn" / "temp"};
    const fs::path file = Preferences::path_in(folders);
};

TEST_F(PreferencesTest, EveryChangeIsSavedWholeInItsPlaceAndReadBackAsWritten) {
    EXPECT_EQ(file, disk.path / "Zephyn" / "settings.json");
    {
        Preferences prefs{file};
        EXPECT_TRUE(prefs.set_if_missing(pref::AUTOSTART, false));
        EXPECT_FALSE(prefs.set_if_missing(pref::AUTOSTART, true));
        ASSERT_TRUE(prefs.save());
        ASSERT_TRUE(prefs.change({{pref::AUTOCONNECT, true}}));
        EXPECT_EQ(read_file(file), "{\r\n  \"autostart\": false,\r\n  \"autoconnect\": true\r\n}");
        ASSERT_TRUE(prefs.change({{pref::AUTOCONNECT, false}}));
        EXPECT_EQ(read_file(file), "{\r\n  \"autostart\": false,\r\n  \"autoconnect\": false\r\n}");
        EXPECT_FALSE(file_exists(disk.path / "Zephyn" / "settings.tmp"));
    }

    // What another tool put there survives, in its place; the text is written in ASCII.
    write_file(file, R"({"theme": {"accent": ["#00E5FF", 2]}, "language": "pt", "note": "ç😀"})");
    Preferences prefs{file};
    EXPECT_EQ(prefs.language(), "pt");
    prefs.change({{pref::LANGUAGE, "fr"}, {pref::LAST_COUNTRY, "BR"}});
    EXPECT_EQ(read_file(file),
              "{\r\n  \"theme\": {\r\n    \"accent\": [\r\n      \"#00E5FF\",\r\n      2\r\n    ]\r\n  },\r\n"
              "  \"language\": \"fr\",\r\n  \"note\": \"\\u00e7\\ud83d\\ude00\",\r\n  \"last_country\": \"BR\"\r\n}");
    EXPECT_EQ(Preferences{file}.all(), prefs.all());
    EXPECT_EQ(Preferences::saved_language(folders), "fr");
}

TEST_F(PreferencesTest, MissingKeysHaveTheirDefaultsAndValuesCountByTheirTruth) {
    const Preferences none{file};
    EXPECT_EQ(none.all(), Json::object());
    EXPECT_EQ(none.language(), "en");
    EXPECT_FALSE(none.autoconnect());
    EXPECT_EQ(none.autostart(), std::nullopt);
    EXPECT_EQ(none.last_country(), "");
    EXPECT_EQ(none.last_mode(), TunnelMode::split);
    EXPECT_FALSE(none.hide_split_mode_warning());
    EXPECT_FALSE(none.tray_balloon_shown());
    EXPECT_EQ(Preferences::saved_language(folders), "en");

    create_folders(file.parent_path());
    write_file(file, R"({"language": "de", "autoconnect": "yes", "autostart": 0, "last_country": "",
                         "last_mode": "full", "hide_split_mode_warning": [1], "tray_balloon_shown": null})");
    const Preferences odd{file};
    EXPECT_EQ(odd.language(), "de");  // English on screen: set_language knows no "de"
    EXPECT_TRUE(odd.autoconnect());
    EXPECT_EQ(odd.autostart(), false);
    EXPECT_EQ(odd.last_country(), "");
    EXPECT_EQ(odd.last_mode(), TunnelMode::full);
    EXPECT_TRUE(odd.hide_split_mode_warning());
    EXPECT_FALSE(odd.tray_balloon_shown());
}

TEST_F(PreferencesTest, AnUnreadableFileCountsAsNoneAndIsReplacedAtTheNextSave) {
    create_folders(file.parent_path());
    for (const std::string contents : {"[1, 2]", "\"text\"", "5", "true", "null", "{\"language\": ", "",
                                       "\xEF\xBB\xBF{\"language\": \"pt\"}", "{\"language\": \"p\xFF\"}"}) {
        write_file(file, contents);
        Preferences prefs{file};
        EXPECT_EQ(prefs.all(), Json::object()) << contents;
        EXPECT_EQ(Preferences::saved_language(folders), "en") << contents;
        ASSERT_TRUE(prefs.change({{pref::AUTOCONNECT, true}}));
        EXPECT_EQ(read_file(file), "{\r\n  \"autoconnect\": true\r\n}");
    }
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("user_prefs")));
}

TEST_F(PreferencesTest, AFailedSaveIsLoggedKeepsTheFileAndTheChangeAndTheNextSaveCarriesIt) {
    // In the way of the rename: "settings.json" is a folder.
    create_folders(file / "held");
    Preferences prefs{file};
    EXPECT_FALSE(prefs.change({{pref::AUTOCONNECT, true}}));
    EXPECT_THAT(log.text(), HasSubstr("Failed to save user_prefs"));
    EXPECT_TRUE(prefs.autoconnect());
    EXPECT_TRUE(fs::is_directory(file));

    // The whole per-user folder is gone: it is made again.
    fs::remove_all(disk.path / "Zephyn");
    ASSERT_TRUE(prefs.change({{pref::LAST_MODE, "full"}}));
    EXPECT_EQ(read_file(file), "{\r\n  \"autoconnect\": true,\r\n  \"last_mode\": \"full\"\r\n}");
}

TEST_F(PreferencesTest, SavesFromSeveralThreadsLeaveOneCompleteFileWithEveryChange) {
    Preferences prefs{file};
    std::vector<Thread> threads;
    for (const std::string_view key : {pref::AUTOCONNECT, pref::TRAY_BALLOON_SHOWN, pref::HIDE_SPLIT_MODE_WARNING}) {
        threads.push_back(start_thread("saver", [&prefs, key] {
            for (int round = 0; round < 30; ++round) prefs.change({{key, round % 2 == 0}});
        }));
    }
    for (const Thread& thread : threads) ASSERT_TRUE(thread.join(get_clock(), 30s));
    const Json saved = Preferences::load(file);
    EXPECT_EQ(saved, prefs.all());
    EXPECT_EQ(saved.size(), 3U);
    EXPECT_EQ(saved, Json::parse(read_file(file)));
}

}  // namespace
}  // namespace zephyn
