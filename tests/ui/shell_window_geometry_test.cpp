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

struct WindowKeeperTest : testing::Test {
    LogCapture log;
    sandbox::VirtualClock clock;
    QWidget window;
    WindowKeeper keeper{window, clock};
};

TEST_F(WindowKeeperTest, OnAShorterScreenTheWindowKeepsItsSizeAndItsTitleBarOnScreen) {
    const QRect available = window.screen()->availableGeometry();
    ASSERT_LT(available.height(), MAIN_WINDOW_SIZE.height());
    keeper.arm();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry().top(), available.top());
    EXPECT_GE(window.frameGeometry().left(), available.left());
    // Later moves are the user's own: nothing moves the window back.
    window.move(available.topLeft() + QPoint{30, 30});
    QTest::qWait(2 * WindowKeeper::REAPPLY_DELAY.count());
    EXPECT_EQ(window.pos(), available.topLeft() + QPoint(30, 30));

    EXPECT_EQ(window.size(), MAIN_WINDOW_SIZE);
    EXPECT_EQ(window.minimumSize(), MAIN_WINDOW_SIZE);
    EXPECT_EQ(window.maximumSize(), MAIN_WINDOW_SIZE);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Once, whatever came: the show, the move and the timer.
    EXPECT_TRUE(keeper.geometry_reapplied());
    EXPECT_EQ(count(log.text(), "Window geometry re-applied (multi-DPI fix): 960x920 + center"), 1) << log.text();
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
