#include <QCoreApplication>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "support/files.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"
#include "ui/shell/links_sounds.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;

struct SoundFolders : testing::Test {
    TempFolder first;
    TempFolder second;
    std::vector<fs::path> folders{first.path / "assets", second.path / "assets"};

    static fs::path put_sound(const fs::path& assets, const std::string& name) {
        create_folders(assets / "sounds");
        fs::path file = assets / "sounds" / name;
        std::ofstream{file} << "wave";
        return file;
    }
};

TEST_F(SoundFolders, OnlyTheLastPartOfTheNameCountsAndTheFirstFolderThatHasItWins) {
    put_sound(folders[1], "connect.wav");
    const fs::path preferred = put_sound(folders[0], "connect.wav");
    const fs::path fallback = put_sound(folders[1], "disconnect.wav");
    EXPECT_EQ(sfx_path("connect.wav", folders), preferred);
    EXPECT_EQ(sfx_path("/sounds/connect.wav", folders), preferred);
    EXPECT_EQ(sfx_path("a/b/c/connect.wav", folders), preferred);
    EXPECT_EQ(sfx_path("/sounds/disconnect.wav", folders), fallback);
    EXPECT_EQ(sfx_path("/sounds/", folders), std::nullopt);
    EXPECT_EQ(sfx_path("missing.wav", folders), std::nullopt);
}

TEST_F(SoundFolders, NoThreadForAnEmptyNameOrASoundThatIsNowhere) {
    const LogCapture log;
    EXPECT_FALSE(play_sfx("", folders).is_alive());
    EXPECT_THAT(log.text(), Not(HasSubstr("SFX file not found")));

    const int before = running_threads();
    EXPECT_FALSE(play_sfx("/sounds/connect.wav", folders).is_alive());
    EXPECT_EQ(running_threads(), before);
    EXPECT_THAT(log.text(), HasSubstr("SFX file not found for '/sounds/connect.wav'"));
}

TEST_F(SoundFolders, AFoundSoundPlaysOnAThreadOfItsOwn) {
    put_sound(folders[0], "connect.wav");
    const Thread sfx = play_sfx("connect.wav", folders);
    EXPECT_TRUE(sfx.join(get_clock(), 10s));
}

TEST(Links, AnythingElseIsLoggedAndOpensNothing) {
    const LogCapture log;
    const int before = running_threads();
    open_url("file:///etc/passwd");
    EXPECT_EQ(running_threads(), before);
    EXPECT_THAT(log.text(), HasSubstr("Not opening 'file:///etc/passwd'"));
}

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

TEST(Sounds, TheBuildMakesTwoQuarterSecondMonoWaves) {
    const fs::path sounds = fs::path{QCoreApplication::applicationDirPath().toStdString()} / "assets" / "sounds";
    std::array<std::string, 2> contents;
    for (std::size_t i = 0; i < 2; ++i) {
        const fs::path file = sounds / (i == 0 ? "connect.wav" : "disconnect.wav");
        std::ifstream in{file, std::ios::binary};
        ASSERT_TRUE(in) << file;
        std::string bytes{std::istreambuf_iterator<char>{in}, {}};
        ASSERT_GE(bytes.size(), 44U) << file;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(little_endian(bytes, 4, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(little_endian(bytes, 16, 4), 16U);     // format block size
        EXPECT_EQ(little_endian(bytes, 20, 2), 1U);      // PCM
        EXPECT_EQ(little_endian(bytes, 22, 2), 1U);      // mono
        EXPECT_EQ(little_endian(bytes, 24, 4), 44100U);  // samples per second
        EXPECT_EQ(little_endian(bytes, 28, 4), 88200U);  // bytes per second
        EXPECT_EQ(little_endian(bytes, 32, 2), 2U);      // frame size
        EXPECT_EQ(little_endian(bytes, 34, 2), 16U);     // bits per sample
        EXPECT_EQ(bytes.substr(36, 4), "data");
        const std::uint32_t data = little_endian(bytes, 40, 4);
        EXPECT_EQ(data, bytes.size() - 44);
        const double seconds = data / 88200.0;
        EXPECT_GT(seconds, 0.2) << file;
        EXPECT_LT(seconds, 0.3) << file;
        // It starts and ends in silence, and it is not silent throughout.
        EXPECT_EQ(little_endian(bytes, 44, 2), 0U);
        EXPECT_LT(std::abs(static_cast<std::int16_t>(little_endian(bytes, bytes.size() - 2, 2))), 50);
        bool loud = false;
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
            loud |= std::abs(static_cast<std::int16_t>(little_endian(bytes, at, 2))) > 4000;
        }
        EXPECT_TRUE(loud) << file;
        contents[i] = std::move(bytes);
    }
    EXPECT_NE(contents[0], contents[1]);
}

}  // namespace
}  // namespace zephyn
