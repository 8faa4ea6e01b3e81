#include "ui/widgets/picker.h"

#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

namespace zephyn::kit {
namespace {

class PickerTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(480, 400);
        picker = new Picker{"Country", &window};
        picker->setGeometry(20, 20, 400, 48);
        picker->set_options({{"DE", "Alemanha"}, {"FR", "França"}, {"GB", "Reino Unido"}, {"US", "Estados Unidos"}});
        picker->set_current(0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        picker->setFocus(Qt::TabFocusReason);
    }

    // Opens the list with a click and clicks the row `index`.
    void click_row(int index) {
        QTest::mouseClick(picker, Qt::LeftButton);
        QWidget* list = picker->list();
        ASSERT_NE(list, nullptr);
        auto* rows = list->findChild<QWidget*>("kit_picker_rows");
        ASSERT_NE(rows, nullptr);
        const QPoint at{rows->width() / 2, index * OPTION_ROW_HEIGHT + OPTION_ROW_HEIGHT / 2};
        QTest::mouseMove(rows, at);
        QTest::mouseClick(rows, Qt::LeftButton, {}, at);
    }

    QWidget window;
    Picker* picker = nullptr;
};

TEST_F(PickerTest, EveryPickOfTheUserEmitsOnceAlsoWhenTheSameEntryIsPickedAgain) {
    const QSignalSpy picked{picker, &Picker::picked};

    click_row(2);
    EXPECT_FALSE(picker->is_open());
    click_row(2);
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 2);
    EXPECT_EQ(picked.at(1).at(0).toInt(), 2);
    EXPECT_EQ(picker->current_option()->key, "GB");

    // By keyboard: Space opens the list on the current entry, Down moves, Enter picks.
    QTest::keyClick(picker, Qt::Key_Space);
    ASSERT_TRUE(picker->is_open());
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    ASSERT_EQ(picked.count(), 3);
    EXPECT_EQ(picked.at(2).at(0).toInt(), 3);

    // Enter on the entry that is already chosen is a pick too.
    QTest::keyClick(picker, Qt::Key_Return);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    ASSERT_EQ(picked.count(), 4);
    EXPECT_EQ(picked.at(3).at(0).toInt(), 3);
}

TEST_F(PickerTest, NothingButAPickInTheOpenListEmits) {
    const QSignalSpy picked{picker, &Picker::picked};

    // Changes from the program.
    picker->set_current(1);
    EXPECT_TRUE(picker->set_current_key("US"));
    picker->set_options({{"US", "Estados Unidos"}, {"JP", "Japão"}});
    EXPECT_EQ(picker->current_option()->key, "US");

    // Keys on the closed picker change nothing and open nothing.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End,
                              Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_J, Qt::Key_E}) {
        QTest::keyClick(picker, key);
        EXPECT_FALSE(picker->is_open()) << key;
        EXPECT_EQ(picker->current(), 0) << key;
    }

    // An open list left by Esc, or moved through and left, picks nothing.
    QTest::keyClick(picker, Qt::Key_F4);
    ASSERT_TRUE(picker->is_open());
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Escape);
    EXPECT_FALSE(picker->is_open());
    EXPECT_EQ(picker->current(), 0);

    EXPECT_EQ(picked.count(), 0);
}

TEST_F(PickerTest, ADisabledEntryCannotBePicked) {
    auto options = picker->options();
    options[1].enabled = false;
    picker->set_options(options);
    const QSignalSpy picked{picker, &Picker::picked};

    click_row(1);
    EXPECT_EQ(picked.count(), 0);
    EXPECT_EQ(picker->current(), 0);
    ASSERT_TRUE(picker->is_open());

    // The keyboard steps over it.
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 2);
}

}  // namespace
}  // namespace zephyn::kit
