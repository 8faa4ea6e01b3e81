#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

#include <gmock/gmock.h>

#include "tests/harness/temp_folder.h"
#include "ui/widgets/button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/tab_bar.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/toggle.h"

namespace zephyn::kit {
namespace {

class Controls : public testing::Test {
protected:
    template <typename Widget>
    Widget* place(Widget* widget) {
        widget->setParent(&window);
        widget->move(10, 10 + 60 * static_cast<int>(window.children().size()));
        widget->show();
        return widget;
    }

    void SetUp() override {
        window.resize(960, 920);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
};

// The icons come from the font in the program's assets, registered under the program's own family: no font of the
// system stands in for it, and a glyph of each kind that the screens use is in it.
TEST(Theme, TheIconsAreDrawnFromTheProgramsOwnFont) {
    apply_theme(*qApp, std::filesystem::path{QCoreApplication::applicationDirPath().toStdString()} / "assets");
    const QFont icons{ICON_FAMILY};
    EXPECT_EQ(QFontInfo{icons}.family(), QString::fromLatin1(ICON_FAMILY));
    for (const char16_t code : {glyph::settings, glyph::add, glyph::arrow_upward}) {
        EXPECT_TRUE(QFontMetrics{icons}.inFont(QChar{code})) << static_cast<int>(code);
    }
}

// The emblem decoded ahead at the start is taken by the first logo of its folder, and only of its folder.
TEST(Logo, TheEmblemReadAheadIsTakenForItsOwnFolderOnly) {
    const TempFolder ahead, other;
    const auto emblem_in = [](const TempFolder& folder, QColor colour) {
        create_folders(folder.path / "icons");
        QImage picture{64, 64, QImage::Format_ARGB32_Premultiplied};
        picture.fill(colour);
        ASSERT_TRUE(picture.save(qt(path_text(folder.path / "icons" / "zephyn.png"))));
    };
    emblem_in(ahead, Qt::red);
    emblem_in(other, Qt::blue);

    read_emblem_ahead(ahead.path);
    EXPECT_EQ(emblem(other.path).toImage().pixelColor(1, 1), QColor{Qt::blue});
    EXPECT_EQ(emblem(ahead.path).toImage().pixelColor(1, 1), QColor{Qt::red});
}

TEST_F(Controls, TheRevealButtonShowsAndHidesThePassword) {
    auto* field = place(new TextField{"Password", "••••••••", TextField::Kind::password});
    field->resize(300, field->sizeHint().height());
    field->set_text("secret");
    ASSERT_NE(field->reveal_button(), nullptr);
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    const QString hidden_name = field->reveal_button()->accessibleName();

    QTest::mouseClick(field->reveal_button(), Qt::LeftButton);
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_NE(field->reveal_button()->accessibleName(), hidden_name);
    EXPECT_EQ(field->text(), "secret");

    QTest::keyClick(field->reveal_button(), Qt::Key_Space);
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);

    // A plain field has none, and Enter in a field is its submit.
    auto* email = place(new TextField{"Email"});
    EXPECT_EQ(email->reveal_button(), nullptr);
    const QSignalSpy submitted{email, &TextField::submitted};
    QTest::keyClick(email->edit(), Qt::Key_Return);
    EXPECT_EQ(submitted.count(), 1);
}

TEST_F(Controls, AMultiLineFieldGrowsFromTwoToFourLinesAndThenScrolls) {
    auto* note = place(new TextField{"Additional info", "Optional notes", TextField::Kind::multiline});
    ASSERT_NE(note->area(), nullptr);
    EXPECT_EQ(note->edit(), nullptr);
    const int two = note->height();
    note->set_text("one");
    EXPECT_EQ(note->height(), two);
    note->set_text("one\ntwo\nthree");
    const int three = note->height();
    note->set_text("one\ntwo\nthree\nfour");
    const int four = note->height();
    note->set_text("one\ntwo\nthree\nfour\nfive\nsix\nseven");
    EXPECT_LT(two, three);
    EXPECT_LT(three, four);
    EXPECT_EQ(note->height(), four);
    EXPECT_EQ(note->text(), "one\ntwo\nthree\nfour\nfive\nsix\nseven");
}

TEST_F(Controls, ButtonsAndTogglesWorkFromTheKeyboardUnlessDisabledOrBusy) {
    struct Case {
        const char* name;
        QAbstractButton* button;
        Qt::Key key;
        bool acts;
    };
    auto* busy = place(new Button{"Busy"});
    busy->set_busy(true);
    auto* disabled = place(new Switch{"Disabled"});
    disabled->setEnabled(false);
    const std::vector<Case> cases{
        {"button by Space", place(new Button{"Connect"}), Qt::Key_Space, true},
        {"button by Enter", place(new Button{"Connect", Variant::outlined}), Qt::Key_Return, true},
        {"link by Enter", place(new LinkButton{"Create one"}), Qt::Key_Enter, true},
        {"icon button by Space", place(new IconButton{glyph::close, "Dismiss"}), Qt::Key_Space, true},
        {"switch by Space", place(new Switch{"Auto-connect"}), Qt::Key_Space, true},
        {"switch by Enter", place(new Switch{"Auto-start"}), Qt::Key_Return, true},
        {"check box by Space", place(new CheckBox{"Remember password"}), Qt::Key_Space, true},
        // Enter goes on to the dialog round the box, whose default it presses.
        {"check box by Enter", place(new CheckBox{"Don't show this again"}), Qt::Key_Return, false},
        {"busy button by Space", busy, Qt::Key_Space, false},
        {"busy button by Enter", busy, Qt::Key_Return, false},
        {"disabled switch by Space", disabled, Qt::Key_Space, false},
    };
    for (const Case& test : cases) {
        const QSignalSpy clicked{test.button, &QAbstractButton::clicked};
        const bool was_checked = test.button->isChecked();
        test.button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(test.button, test.key);
        EXPECT_EQ(clicked.count(), test.acts ? 1 : 0) << test.name;
        if (test.button->isCheckable()) {
            EXPECT_EQ(test.button->isChecked(), was_checked != test.acts) << test.name;
        }
    }
}

TEST_F(Controls, TheTabBarMovesByArrowKeysAndTheSegmentedButtonByArrowsSpaceAndEnter) {
    auto* bar = place(new TabBar{"Main tabs"});
    bar->resize(900, bar->sizeHint().height());
    for (const char* name : {"Connection", "Speedtest", "Add-ons", "Subscription", "Private IP", "Settings", "About"}) {
        bar->add_tab(name);
    }
    const QSignalSpy changed{bar, &TabBar::changed};
    bar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar, Qt::Key_Left);  // already first: no change
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_End);
    QTest::keyClick(bar, Qt::Key_Right);  // already last: no change
    QTest::keyClick(bar, Qt::Key_Home);
    std::vector<int> seen;
    for (const auto& arguments : changed) seen.push_back(arguments.at(0).toInt());
    EXPECT_THAT(seen, testing::ElementsAre(1, 2, 6, 0));

    auto* mode = place(new SegmentedButton{{{"General"}, {"Private IP"}, {"Residential"}}, "Pool"});
    mode->resize(mode->sizeHint());
    mode->set_segment_enabled(1, false);
    const QSignalSpy picked{mode, &SegmentedButton::picked};
    mode->set_current(0);  // from the program: silent
    mode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mode, Qt::Key_Right);  // steps over the locked segment
    EXPECT_EQ(mode->current(), 2);
    QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint{mode->width() / 2, mode->height() / 2});  // locked
    EXPECT_EQ(mode->current(), 2);
    QTest::keyClick(mode, Qt::Key_Space);  // the next that can be chosen, round from the last
    EXPECT_EQ(mode->current(), 0);
    QTest::keyClick(mode, Qt::Key_Return);  // over the locked one again
    EXPECT_EQ(mode->current(), 2);
    QTest::keyClick(mode, Qt::Key_Enter);
    std::vector<int> chosen;
    for (const auto& arguments : picked) chosen.push_back(arguments.at(0).toInt());
    EXPECT_THAT(chosen, testing::ElementsAre(2, 0, 2, 0));
}

TEST_F(Controls, CtrlTabAndCtrlPageKeysGoRoundTheTabsFromInsideAPageAndLeaveTheFocusOnTheBar) {
    auto* tabs = place(new Tabs{"Main tabs"});
    tabs->resize(600, 300);
    auto* inside = new Button{"Inside the first page"};
    tabs->add("Connection", inside);
    tabs->add("Speedtest", new QWidget);
    tabs->add("Settings", new QWidget, true);
    inside->setFocus(Qt::TabFocusReason);
    const std::vector<std::tuple<Qt::Key, Qt::KeyboardModifiers, int>> presses{
        {Qt::Key_Tab, Qt::ControlModifier, 1},    {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 0},    {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1}, {Qt::Key_PageUp, Qt::ControlModifier, 0},
    };
    for (const auto& [key, modifiers, then] : presses) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_EQ(tabs->current(), then) << QKeySequence{key | modifiers}.toString().toStdString();
        EXPECT_TRUE(shows_focus_ring(*tabs->bar()));
    }
}

TEST_F(Controls, TextFromOutsideShowsLiterally) {
    const QString markup = "<b>Bold</b> &amp; <i>co</i>";
    Label* shown = label(markup);
    const QFontMetrics metrics{shown->font()};
    EXPECT_GE(shown->sizeHint().width(), metrics.horizontalAdvance(markup));
    shown->setText("<h1>Big</h1>");
    EXPECT_GE(shown->sizeHint().width(), metrics.horizontalAdvance("<h1>Big</h1>"));
    delete shown;

    QWidget anchor;
    set_tooltip(anchor, markup);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(anchor.toolTip()).toPlainText(), markup);
    IconButton button{glyph::close, "<b>Dismiss</b>"};
    EXPECT_EQ(QTextDocumentFragment::fromHtml(button.toolTip()).toPlainText(), "<b>Dismiss</b>");
}

TEST_F(Controls, EveryControlHasAnAccessibleName) {
    const std::vector<QWidget*> controls{new Button{"Connect"},
                                         new LinkButton{"Create one"},
                                         new IconButton{glyph::close, "Dismiss"},
                                         new Switch{"Auto-connect"},
                                         new CheckBox{"Remember password"},
                                         new SegmentedButton{{{"Split"}}, "Mode"},
                                         new Picker{"Country"},
                                         new TabBar{"Main tabs"},
                                         new Chip{"ON"},
                                         section_title("Protection"),
                                         new TextField{"Email"}};
    for (QWidget* control : controls) {
        QWidget* named = qobject_cast<TextField*>(control) ? static_cast<TextField*>(control)->edit() : control;
        EXPECT_FALSE(named->accessibleName().isEmpty()) << control->metaObject()->className();
        delete control;
    }
}

}  // namespace
}  // namespace zephyn::kit
