#include "ui/widgets/snack_bar.h"

#include <QTest>

#include <gmock/gmock.h>

namespace zephyn::kit {
namespace {

using namespace std::chrono_literals;

TEST(SnackBar, OneMessageAtATimeEachInTurnThenNone) {
    QWidget window;
    window.resize(960, 920);
    window.show();
    SnackQueue snacks{window, 60ms};
    EXPECT_EQ(SnackQueue::DURATION, 4000ms);

    snacks.show("first");
    snacks.show("<b>second</b>");
    snacks.show("third");
    EXPECT_EQ(snacks.showing(), "first");
    EXPECT_EQ(snacks.waiting(), 2U);

    QTRY_COMPARE_WITH_TIMEOUT(snacks.showing(), QString{"<b>second</b>"}, 2000);
    EXPECT_EQ(snacks.waiting(), 1U);
    QTRY_COMPARE_WITH_TIMEOUT(snacks.showing(), QString{"third"}, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(snacks.showing(), QString{}, 2000);

    // After a quiet spell the next message shows at once.
    snacks.show("fourth");
    EXPECT_EQ(snacks.showing(), "fourth");
}

}  // namespace
}  // namespace zephyn::kit
