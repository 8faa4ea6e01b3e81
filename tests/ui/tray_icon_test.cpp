#include "ui/tray/tray_icon.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <set>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/files.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

class TrayIconTest : public testing::Test {
protected:
    TrayIconTest() {
        set_language("en");
        // The Windows icon that the build makes, with its several sizes.
        std::filesystem::copy_file(std::filesystem::path{QCoreApplication::applicationDirPath().toStdString()} /
                                       "assets" / "icons" / "zephyn.ico",
                                   icon);
    }
    ~TrayIconTest() override { set_language("en"); }

    void click_menu_item(TrayIcon& tray, QAction* action) {
        tray.menu()->popup(QPoint{100, 100});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu()));
        QTest::mouseClick(tray.menu(), Qt::LeftButton, {}, tray.menu()->actionGeometry(action).center());
    }

    LogCapture log;
    TempFolder disk;
    const std::filesystem::path icon = disk.path / "zephyn.ico";
};

TEST_F(TrayIconTest, TheBadgeSitsInTheBottomRightCornerInEverySize) {
    struct Case {
        int size;
        BadgeBox box;
    };
    for (const Case& c : {Case{16, {7, 7, 15, 15}}, Case{32, {14, 14, 30, 30}}, Case{256, {112, 112, 240, 240}},
                          Case{8, {-1, -1, 7, 7}}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(badge_box(c.size, c.size), c.box);

        QImage base{c.size, c.size, QImage::Format_ARGB32};
        base.fill(kit::colour::background);
        const QImage badged = make_badged(base, QColor::fromRgba(TrayIcon::BADGE_COLOUR));
        ASSERT_EQ(badged.size(), base.size());
        EXPECT_EQ(base.pixel(c.size - 1, c.size - 1), kit::colour::background.rgba()) << "the base is left alone";
        const int centre = (c.box.left + c.box.right) / 2;
        EXPECT_EQ(badged.pixel(centre, centre), TrayIcon::BADGE_COLOUR);
        if (c.box.left >= 2) {
            EXPECT_EQ(badged.pixel(0, 0), kit::colour::background.rgba());
            // The halo shows as a light ring just outside the dot, and nothing changes beyond it.
            EXPECT_GT(qRed(badged.pixel(c.box.left - 1, centre)), 0x80);
            EXPECT_EQ(badged.pixel(c.box.left - 2, centre), kit::colour::background.rgba());
        }
    }
}

TEST_F(TrayIconTest, OnlyThePictureOfTheSizeShownIsRead) {
    struct Case {
        int size;
        int picture;
    };
    // The file holds 16, 24, 32, 48, 64 and 256 pixels.
    for (const Case& c : {Case{1, 16}, Case{16, 16}, Case{17, 48}, Case{20, 48}, Case{22, 48}, Case{24, 24},
                          Case{33, 256}, Case{64, 64}, Case{65, 256}, Case{256, 256}, Case{512, 256}}) {
        SCOPED_TRACE(c.size);
        const QImage picture = read_icon_picture(icon, c.size);
        EXPECT_EQ(picture.size(), QSize(c.picture, c.picture));
        EXPECT_NE(qAlpha(picture.pixel(c.picture / 2, c.picture / 2)), 0) << "the picture itself, decoded";
    }
    EXPECT_THROW(read_icon_picture(disk.path / "missing.ico", 16), std::runtime_error);
    std::filesystem::copy_file(icon, disk.path / "cut.ico");
    std::filesystem::resize_file(disk.path / "cut.ico", 200);
    EXPECT_THROW(read_icon_picture(disk.path / "cut.ico", 16), std::runtime_error) << "a file cut short";
}

TEST_F(TrayIconTest, OneIconPerProcessWithItsMenuInTheActiveLanguage) {
    {
        TrayIcon tray{icon};
        EXPECT_THROW(TrayIcon{icon}, std::logic_error);
        EXPECT_EQ(&TrayIcon::process_icon(icon), &tray);
        tray.start();
        tray.start();
        ASSERT_TRUE(tray.running());
        EXPECT_EQ(tray.image_size(), read_icon_picture(icon, tray_picture_size()).size())
            << "the one picture of the size that the tray shows";
        ASSERT_EQ(tray.menu()->actions().size(), 2);
        EXPECT_EQ(tray.open_action()->text(), "Open Zephyn");
        EXPECT_EQ(tray.quit_action()->text(), "Quit");
        EXPECT_EQ(tray.menu()->defaultAction(), tray.open_action());
        EXPECT_EQ(tray.tooltip(), "Zephyn VPN");

        set_language("pt");
        tray.retranslate();
        EXPECT_EQ(tray.open_action()->text(), kit::tr_text("TRAY_OPEN"));
        EXPECT_EQ(tray.quit_action()->text(), kit::tr_text("TRAY_QUIT"));
        EXPECT_NE(tray.quit_action()->text(), "Quit");

        // The commands reach whoever listens, and one that fails leaves the menu working.
        const QSignalSpy opened{&tray, &TrayIcon::open_requested};
        const QSignalSpy quitted{&tray, &TrayIcon::quit_requested};
        const auto failing =
            QObject::connect(&tray, &TrayIcon::open_requested, [] { throw std::runtime_error{"no window"}; });
        click_menu_item(tray, tray.open_action());
        EXPECT_EQ(opened.count(), 1);
        EXPECT_THAT(log.text(), testing::HasSubstr("tray: on_restore callback raised"));
        QObject::disconnect(failing);
        QObject::connect(&tray, &TrayIcon::quit_requested, &tray, &TrayIcon::stop);
        click_menu_item(tray, tray.quit_action());
        EXPECT_EQ(quitted.count(), 1);
        EXPECT_FALSE(tray.running());
    }
    EXPECT_EQ(TrayIcon::instance(), nullptr);
    const TrayIcon next{icon};
    EXPECT_EQ(TrayIcon::instance(), &next);
}

TEST_F(TrayIconTest, TheBadgeFollowsTheStateOnlyWhileRunning) {
    TrayIcon tray{icon};
    tray.set_state(true);
    tray.update_tooltip("lost");
    EXPECT_FALSE(tray.show_balloon("title", "message"));
    tray.start();
    EXPECT_FALSE(tray.shows_badge()) << "a state from before the start is not remembered";
    EXPECT_EQ(tray.tooltip(), "Zephyn VPN");
    tray.set_state(false);
    EXPECT_FALSE(tray.shows_badge());
    tray.set_state(true);
    EXPECT_TRUE(tray.shows_badge());
    tray.update_tooltip("Zephyn VPN · Connected to Alemanha");
    EXPECT_EQ(tray.tooltip(), "Zephyn VPN · Connected to Alemanha");
    tray.set_state(false);
    EXPECT_FALSE(tray.shows_badge());
    tray.stop();
    tray.set_state(true);
    EXPECT_FALSE(tray.shows_badge());
}

TEST_F(TrayIconTest, StateChangesShowTheSameTwoIconsAndTheirScaledCopies) {
    // At each change the tray asks the icon for a copy in its own size, which Qt's icon engine keeps in the pixmap
    // cache under the icon's source: an icon made anew at each change would leave one more copy every time.
    TrayIcon tray{icon};
    tray.start();
    std::set<qint64> icons[2], scaled[2];
    for (int change = 0; change < 6; ++change) {
        const bool connected = change % 2 == 1;
        tray.set_state(connected);
        icons[connected].insert(tray.shown_icon().cacheKey());
        scaled[connected].insert(tray.shown_icon().pixmap(QSize{22, 22}).cacheKey());
    }
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "idle");
        EXPECT_EQ(icons[connected].size(), 1U);
        EXPECT_EQ(scaled[connected].size(), 1U);
    }
    EXPECT_NE(*icons[false].begin(), *icons[true].begin());
}

TEST_F(TrayIconTest, AnIconFileThatCannotBeReadStartsNothingUntilItCan) {
    TrayIcon tray{disk.path / "missing.ico"};
    tray.start();
    EXPECT_FALSE(tray.running());
    EXPECT_EQ(tray.menu(), nullptr);
    EXPECT_THAT(log.text(), testing::HasSubstr("tray: failed to load icon " + path_text(disk.path / "missing.ico")));
    EXPECT_FALSE(tray.show_balloon("title", "message"));
    EXPECT_FALSE(tray.can_hold_window());

    std::filesystem::copy_file(icon, disk.path / "missing.ico");
    tray.start();
    EXPECT_TRUE(tray.running());
}

TEST_F(TrayIconTest, AWindowHidesHereOnlyWhileATrayShowsTheIconAndTheSessionGoesOn) {
    TrayIcon tray{icon};
    tray.start();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Closing must then quit, for a hidden window could not be reached again.
        EXPECT_FALSE(tray.can_hold_window());
        EXPECT_FALSE(tray.show_balloon("title", "message"));
        GTEST_SKIP() << "no system tray on this display: the balloon and hiding to the tray need one";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.can_hold_window(); }));
    EXPECT_TRUE(tray.show_balloon(kit::tr_text("TRAY_BALLOON_TITLE"), kit::tr_text("TRAY_BALLOON_BODY")));
    tray.note_session_ending();
    EXPECT_FALSE(tray.can_hold_window()) << "a hidden window would hold up the log-off";
}

}  // namespace
}  // namespace zephyn
