#include "auth/credentials_store.h"

#include <QByteArray>
#include <QtGlobal>

#include <gmock/gmock.h>

#include "support/encoding.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

namespace store = credentials_store;

class CredentialsStoreTest : public testing::Test {
protected:
    // The development stand-in keeps its key below XDG_CONFIG_HOME; Windows ignores the variable.
    CredentialsStoreTest() { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path_text(disk.path / "config"))); }
    ~CredentialsStoreTest() override { qunsetenv("XDG_CONFIG_HOME"); }

    TempFolder disk;
    const Folders folders =
        Folders::create(disk.path / "Program Files", disk.path / "AppData", disk.path / "ProgramData");
    const fs::path file = disk.path / "AppData" / "Zephyn" / "credentials.json";
};

TEST_F(CredentialsStoreTest, WhatIsSavedLoadsBackAndTheFileIsAscii) {
    EXPECT_FALSE(store::load(folders));
    EXPECT_FALSE(store::has_stored(folders));
    EXPECT_TRUE(store::clear(folders));

    ASSERT_TRUE(store::save(folders, "Zoë@Example.org ", "pässwörd 🔑"));
    EXPECT_EQ(store::store_path(folders), file);
    const std::string text = read_file(file);
    EXPECT_THAT(text, testing::StartsWith(R"({"version": 1, "email": "Zo\u00eb@Example.org ", "blob": ")"));
    EXPECT_FALSE(contains(text, "p\\u00e4ssw"));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_FALSE(file_exists(fs::path{file}.replace_extension(".tmp")));

    const auto loaded = store::load(folders);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->email, "Zoë@Example.org ");
    EXPECT_EQ(loaded->password, "pässwörd 🔑");
    EXPECT_EQ(store::stored_email(folders), "Zoë@Example.org ");

    EXPECT_TRUE(store::save(folders, "second@example.org", "other"));
    EXPECT_EQ(store::load(folders)->password, "other");
    EXPECT_TRUE(store::clear(folders));
    EXPECT_FALSE(store::has_stored(folders));
}

TEST_F(CredentialsStoreTest, AFileThatCannotBeUsedLoadsNothingAndStays) {
    ASSERT_TRUE(store::save(folders, "a@b.org", "pw"));
    const Json good = parse_json(read_file(file)).value();
    const std::string blob = good["blob"];
    std::string damaged = from_base64(blob).value();
    damaged[damaged.size() - 5] ^= 1;  // in the signature

    struct Case {
        std::string contents;
        bool loads;
        std::optional<std::string> email;
    };
    const Case cases[] = {
        {R"({"version": 2, "email": "a@b.org", "blob": ")" + blob + "\"}", true, "a@b.org"},
        {R"({"email": "a@b.org", "blob": ")" + blob.substr(0, 8) + "\\r\\n -" + blob.substr(8) + "\"}", true,
         "a@b.org"},
        {R"({"email": "a@b.org", "blob": ")" + blob.substr(0, 8) + "\xe2\x80\xa2" + blob.substr(8) + "\"}", false,
         "a@b.org"},
        {R"({"email": "a@b.org", "blob": ")" + to_base64(damaged) + "\"}", false, "a@b.org"},
        {R"({"email": "a@b.org", "blob": "@@@"})", false, "a@b.org"},
        {R"({"email": "a@b.org"})", false, "a@b.org"},
        {R"({"email": 7, "blob": ")" + blob + "\"}", false, std::nullopt},
        {"[1, 2]", false, std::nullopt},
        {"not json \xff", false, std::nullopt},
    };
    for (const Case& row : cases) {
        write_file(file, row.contents);
        EXPECT_EQ(store::load(folders).has_value(), row.loads) << row.contents;
        EXPECT_EQ(store::stored_email(folders), row.email) << row.contents;
        EXPECT_TRUE(store::has_stored(folders));
        EXPECT_EQ(read_file(file), row.contents);
    }
}

TEST_F(CredentialsStoreTest, AFailedSaveKeepsTheOldFile) {
    ASSERT_TRUE(store::save(folders, "a@b.org", "pw"));
    const std::string before = read_file(file);
    create_folders(fs::path{file}.replace_extension(".tmp") / "in the way");
    EXPECT_FALSE(store::save(folders, "new@b.org", "new"));
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(store::load(folders)->password, "pw");
}

}  // namespace
}  // namespace zephyn
