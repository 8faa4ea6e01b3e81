#include "ui/widgets/dialog.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

#include "ui/widgets/button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/theme.h"

namespace zephyn::kit {
namespace {

class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(960, 920);
        behind = new Button{"Behind", Variant::filled, &window};
        behind->setGeometry(10, 10, 120, 44);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        behind->setFocus();
    }

    Dialog* open_dialog(bool escape_closes = false) {
        auto* dialog = new Dialog{window, {"Request a private IP", glyph::lock}, new TextField{"Country"}};
        dialog->add_action(new Button{"Cancel", Variant::text});
        dialog->add_action(new Button{"Submit request"});
        dialog->set_closes_on_escape(escape_closes);
        dialog->open();
        return dialog;
    }

    bool inside(const Dialog& dialog, const QWidget* widget) { return widget && dialog.panel()->isAncestorOf(widget); }

    QWidget window;
    Button* behind = nullptr;
};

TEST_F(DialogTest, NeitherAClickOutsideNorEscClosesItAndNothingBehindIsReached) {
    const QSignalSpy clicked_behind{behind, &QAbstractButton::clicked};
    Dialog* dialog = open_dialog();
    const QSignalSpy closed{dialog, &Dialog::closed};

    // Through the window, as the system delivers a click: on the button behind the dimmed window, then elsewhere.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint{60, 30});
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint{900, 880});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(clicked_behind.count(), 0);
    EXPECT_EQ(Dialog::top(window), dialog);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DialogTest, TabKeepsToTheDialogAndTheFocusComesBackWhenItCloses) {
    Dialog* dialog = open_dialog();
    ASSERT_TRUE(inside(*dialog, QApplication::focusWidget()));
    for (int press = 0; press < 7; ++press) {
        QTest::keyClick(QApplication::focusWidget(), press % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(inside(*dialog, QApplication::focusWidget())) << press;
    }
    close_top_dialog(window);
    EXPECT_EQ(Dialog::top(window), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), behind);
}

TEST_F(DialogTest, EscClosesADialogThatAllowsItAndTheTopOneClosesFirst) {
    Dialog* lower = open_dialog();
    Dialog* upper = open_dialog(true);
    EXPECT_EQ(Dialog::top(window), upper);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(Dialog::top(window), lower);
    close_top_dialog(window);
    EXPECT_EQ(Dialog::top(window), nullptr);
    close_top_dialog(window);  // none open: nothing happens
}

TEST_F(DialogTest, EnterPressesTheDefaultWhileItCanBePressedAndTheRingComesBackBehindOnClose) {
    behind->clearFocus();
    behind->setFocus(Qt::TabFocusReason);  // reached by Tab
    auto* dialog = new Dialog{window, {"Connection failed", glyph::lock}};
    auto* cancel = new Button{"Close", Variant::text};
    auto* other = new Button{"Another country", Variant::outlined};
    auto* retry = new Button{"Try again"};
    dialog->add_action(cancel, Dialog::Role::cancel);
    dialog->add_action(other);
    dialog->add_action(retry, Dialog::Role::default_choice);
    const QSignalSpy retried{retry, &QAbstractButton::clicked};
    const QSignalSpy other_pressed{other, &QAbstractButton::clicked};
    dialog->open();
    ASSERT_EQ(QApplication::focusWidget(), retry);
    EXPECT_TRUE(shows_focus_ring(*retry));
    EXPECT_TRUE(retry->is_default());

    QTest::keyClick(other, Qt::Key_Return);  // the focused button takes Enter, as in Windows
    EXPECT_EQ(other_pressed.count(), 1);
    EXPECT_EQ(retried.count(), 0);
    retry->set_busy(true);  // a busy default takes no Enter from the dialog
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(retried.count(), 0);
    retry->set_busy(false);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_EQ(retried.count(), 1);

    dialog->close_dialog();
    EXPECT_EQ(QApplication::focusWidget(), behind);
    EXPECT_TRUE(shows_focus_ring(*behind)) << "the user goes on by keyboard where they were";
}

}  // namespace
}  // namespace zephyn::kit
