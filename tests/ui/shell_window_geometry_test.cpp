#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gmock/gmock.h>

#include "sandbox/virtual_clock.h"
#include "tests/harness/log_capture.h"
#include "ui/shell/window_geometry.h"

namespace zephyn {
namespace {

int count(const std::string& text, const std::string& line) {
    int found = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found;
}

TEST(FramePosition, CentredWhereItFitsAndAgainstTheTopOrLeftEdgeWhereItDoesNot) {
    const QRect available{100, 40, 1920, 1000};
    const struct {
        QSize frame;
        QPoint position;
    } cases[] = {
        {{960, 920}, {580, 80}},   {{960, 1040}, {580, 40}},  {{2000, 600}, {100, 240}},
        {{2000, 1200}, {100, 40}}, {{1920, 1000}, {100, 40}},
    };
    for (const auto& row : cases) EXPECT_EQ(frame_position(available, row.frame), row.position) << row.frame.height();
}

TEST(FittedSize, AShorterScreenGivesItsHeightAndTheWidthStays) {
    const QSize frame{0, 31};
    const struct {
        QRect available;
        QSize size;
        QSize fitted;
    } cases[] = {
        {{0, 0, 1366, 728}, {960, 920}, {960, 697}},   // 1366 x 768 with a taskbar
        {{0, 0, 1280, 688}, {960, 920}, {960, 657}},   // 1920 x 1080 at 150 %
        {{0, 0, 1920, 1040}, {960, 920}, {960, 920}},  // where it fits, nothing changes
        {{0, 0, 800, 600}, {960, 920}, {960, 569}},    // narrower too: the width stays
        {{0, 0, 1366, 728}, {450, 640}, {450, 640}},   // the login window fits
    };
    for (const auto& row : cases) {
        EXPECT_EQ(fitted_size(row.available, row.size, frame), row.fitted) << row.available.height();
    }
}

struct WindowKeeperTest : testing::Test {
    LogCapture log;
    sandbox::VirtualClock clock;
    QWidget window;
    WindowKeeper keeper{window, clock};
};

TEST_F(WindowKeeperTest, OnAShorterScreenTheWindowTakesItsHeightKeepsItsWidthAndItsTitleBarOnScreen) {
    const QRect available = window.screen()->availableGeometry();
    ASSERT_LT(available.height(), MAIN_WINDOW_SIZE.height());
    keeper.arm();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry().top(), available.top());
    EXPECT_EQ(window.frameGeometry().bottom(), available.bottom());
    EXPECT_GE(window.frameGeometry().left(), available.left());
    // Later moves are the user's own: nothing moves the window back.
    window.move(available.topLeft() + QPoint{30, 30});
    QTest::qWait(2 * WindowKeeper::REAPPLY_DELAY.count());
    EXPECT_EQ(window.pos(), available.topLeft() + QPoint(30, 30));

    const QSize fitted{MAIN_WINDOW_SIZE.width(),
                       available.height() - (window.frameGeometry().height() - window.height())};
    EXPECT_EQ(window.size(), fitted);
    EXPECT_EQ(window.minimumSize(), fitted);
    EXPECT_EQ(window.maximumSize(), fitted);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Once, whatever came: the show, the move and the timer.
    EXPECT_TRUE(keeper.geometry_reapplied());
    const std::string line = "Window geometry re-applied (multi-DPI fix): " + std::to_string(fitted.width()) + "x" +
                             std::to_string(fitted.height()) + " + center";
    EXPECT_EQ(count(log.text(), line), 1) << log.text();
}

TEST_F(WindowKeeperTest, ReturnsToTheForegroundRepaintAtMostEveryFourTenthsOfASecond) {
    const auto pass = [&](Duration duration) { clock.run_until([] { return false; }, duration); };
    EXPECT_TRUE(keeper.force_repaint(true));
    pass(300ms);
    EXPECT_FALSE(keeper.force_repaint(false));
    pass(100ms);
    EXPECT_TRUE(keeper.force_repaint(false));
    EXPECT_EQ(count(log.text(), "forced hard repaint"), 1);
    EXPECT_EQ(count(log.text(), "forced soft repaint"), 1);
}

TEST_F(WindowKeeperTest, TheCloseButtonHandsOverInsteadOfClosingWhenAskedTo) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int handed_over = 0;
    keeper.set_on_close([&] { ++handed_over; });
    EXPECT_FALSE(window.close());
    EXPECT_EQ(handed_over, 1);
    EXPECT_TRUE(window.isVisible());

    keeper.set_on_close({});
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace zephyn
