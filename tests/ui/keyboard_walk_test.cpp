// The whole window and every dialog walked with Tab and Shift+Tab alone on a short screen, as a user without a mouse
// meets them: each stop is in view, shows that it has the focus, and has a name that a screen reader says.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "tests/ui/window_world.h"
#include "ui/dialogs/connect_failed_dialog.h"
#include "ui/dialogs/device_blocked_dialog.h"
#include "ui/dialogs/quota_dialog.h"
#include "ui/dialogs/request_dialog.h"
#include "ui/dialogs/split_advisor_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"
#include "ui/shell/update_banner.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/tab_bar.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

/// Where the pictures of what a keyboard user sees go, when a folder is named; none are taken otherwise.
void picture(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("ZEPHYN_TEST_PICTURES");
    if (folder.isEmpty()) return;
    QDir{}.mkpath(folder);
    window.grab().save(folder + '/' + name + ".png");
}

/// What is wrong with the focus as it stands, or nothing.
std::string fault_of_focus(const QWidget& window) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !window.isAncestorOf(focused)) return "the focus left the window";
    const std::string what =
        std::string{focused->metaObject()->className()} + " '" + focused->accessibleName().toStdString() + "'";
    if (qobject_cast<QScrollArea*>(focused) != nullptr) return what + " is a scroll area";
    if (focused->accessibleName().trimmed().isEmpty()) return what + " has no accessible name";
    // Text shows its focus by its caret and the field's accent border; every other control by the kit's ring.
    const bool typed =
        qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QPlainTextEdit*>(focused) != nullptr;
    if (!typed && !kit::shows_focus_ring(*focused)) return what + " shows no focus ring";
    if (!focused->isVisible()) return what + " is hidden";
    // In view in each area round it, and in the window.
    const QRect own{QPoint{0, 0}, focused->size()};
    for (QWidget* up = focused->parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            const QRect in_view{focused->mapTo(area->viewport(), QPoint{0, 0}), focused->size()};
            if (!area->viewport()->rect().contains(in_view)) return what + " is scrolled out of view";
        }
    }
    if (!window.rect().contains(QRect{focused->mapTo(&window, QPoint{0, 0}), own.size()}))
        return what + " is outside the window";
    return {};
}

/// Presses Tab (or Shift+Tab) until the focus comes back to where it started; the stops, in order.
std::vector<QWidget*> walk(QWidget& window, bool forward, const std::string& where) {
    QWidget* start = QApplication::focusWidget();
    std::vector<QWidget*> stops;
    for (int press = 0; press < 120; ++press) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QWidget* now = QApplication::focusWidget();
        if (now == start) return stops;
        EXPECT_EQ(fault_of_focus(window), "") << where << (forward ? ", Tab " : ", Shift+Tab ") << press + 1;
        if (now == nullptr || (!stops.empty() && std::ranges::count(stops, now) > 0)) break;
        stops.push_back(now);
    }
    ADD_FAILURE() << where << ": the focus never came back to where it started";
    return stops;
}

/// A stop that lies wholly below another comes after it; of two side by side, the left one comes first.
void expect_reading_order(const std::vector<QWidget*>& stops, QWidget& window, const std::string& where) {
    const auto box = [&](const QWidget* widget) { return QRect{widget->mapTo(&window, QPoint{0, 0}), widget->size()}; };
    for (std::size_t later = 1; later < stops.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const QRect a = box(stops[earlier]);
            const QRect b = box(stops[later]);
            const bool a_below_b = a.top() >= b.bottom();
            const bool side_by_side = a.top() < b.bottom() && b.top() < a.bottom();
            EXPECT_FALSE(a_below_b || (side_by_side && a.left() >= b.right()))
                << where << ": " << stops[earlier]->accessibleName().toStdString() << " comes before "
                << stops[later]->accessibleName().toStdString();
        }
    }
}

class KeyboardWalk : public testing::Test, public WindowWorld {
protected:
    KeyboardWalk() {
        set_language("en");
        kit::apply_theme(*qApp, services.assets_dir);
    }
    ~KeyboardWalk() override {
        shell.reset();
        delete TrayIcon::instance();
    }

    MainWindow& open() {
        shell = make_main_window(page);
        shell->show();
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_LT(page.height(), 920) << "the screen is short: the tabs scroll";
        return *shell;
    }

    void settle() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                clock.run_until([] { return false; }, 100ms);
                return running_threads() <= (shell ? shell->loops_running() : 0) + baseline_threads;
            },
            20000));
    }

    void show_short_window() {
        window.resize(800, 560);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    /// Each dialog of the program, opened over the window.
    std::vector<std::pair<const char*, std::function<kit::Dialog*()>>> dialogs() {
        const auto opened = [](kit::Dialog* dialog) {
            dialog->open();
            return dialog;
        };
        return {
            {"connect failed",
             [=, this] {
                 return opened(new ConnectFailedDialog{window, "Brazil"});
             }},
            {"device blocked", [=, this] { return opened(new DeviceBlockedDialog{window}); }},
            {"quota", [=, this] { return opened(make_quota_dialog(window, [] {})); }},
            {"request",
             [=, this] {
                 return opened(new RequestDialog{window, RequestKind::country});
             }},
            {"private IP request",
             [=, this] {
                 return opened(new RequestDialog{window, RequestKind::private_ip});
             }},
            {"split advisor", [=, this] { return opened(new SplitAdvisorDialog{window}); }},
            {"update required",
             [this] {
                 open_update_required_dialog(window, notices, "0.3.0", [](const std::string&) {});
                 return kit::Dialog::top(window);
             }},
        };
    }

    void close(kit::Dialog* dialog) {
        if (kit::Dialog::top(window) == dialog) dialog->close_dialog();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Page page;
    std::unique_ptr<MainWindow> shell;
    int baseline_threads = running_threads();
};

TEST_F(KeyboardWalk, ShiftTabFromTheTabBarScrollsLogoutIntoViewWithItsRing) {
    MainWindow& main = open();
    settle();
    main.tabs()->set_current(static_cast<int>(TabIndex::settings));
    settle();
    main.tabs()->bar()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(main.tabs()->bar(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    const auto* logout = qobject_cast<kit::Button*>(QApplication::focusWidget());
    ASSERT_NE(logout, nullptr);
    EXPECT_EQ(logout->text(), kit::tr_text("SET_LOGOUT"));
    EXPECT_EQ(fault_of_focus(page), "");
    picture(page, "logout-by-shift-tab");
}

TEST_F(KeyboardWalk, EveryTabIsWalkedBothWaysWithEachStopInViewRingedAndNamedInReadingOrder) {
    MainWindow& main = open();
    settle();
    for (int tab = 0; tab < main.tabs()->bar()->count(); ++tab) {
        main.tabs()->set_current(tab);
        settle();
        const std::string where = main.tabs()->bar()->label(tab).toStdString();
        main.tabs()->bar()->setFocus(Qt::TabFocusReason);
        const std::vector<QWidget*> forward = walk(page, true, where);
        EXPECT_FALSE(forward.empty()) << where;
        expect_reading_order(forward, page, where);
        std::vector<QWidget*> backward = walk(page, false, where);
        std::ranges::reverse(backward);
        EXPECT_EQ(backward, forward) << where << ": Shift+Tab goes back the way Tab came";
    }
}

TEST_F(KeyboardWalk, EveryDialogOpensOnItsMarkedDefaultAndIsWalkedBothWays) {
    show_short_window();
    for (const auto& [name, make] : dialogs()) {
        kit::Dialog* dialog = make();
        ASSERT_NE(dialog, nullptr) << name;
        QCoreApplication::processEvents();
        EXPECT_EQ(fault_of_focus(window), "") << name << ", just opened";
        // On its default action, or on its first field when it asks for text.
        QWidget* first = QApplication::focusWidget();
        const bool on_field = qobject_cast<QLineEdit*>(first) != nullptr;
        EXPECT_TRUE(first == dialog->default_action() || on_field) << name << " opens on its default";
        const auto* marked = qobject_cast<kit::Button*>(dialog->default_action());
        EXPECT_TRUE(marked != nullptr && marked->is_default()) << name;
        if (std::string_view{name} == "connect failed") picture(window, "dialog-just-opened");
        const std::vector<QWidget*> forward = walk(window, true, name);
        std::vector<QWidget*> backward = walk(window, false, name);
        std::ranges::reverse(backward);
        EXPECT_EQ(backward, forward) << name;
        for (QWidget* stop : forward) EXPECT_TRUE(dialog->panel()->isAncestorOf(stop)) << name;
        close(dialog);
    }
}

// Tab reaches each control; Space presses a button and ticks a box; Enter presses the focused button, and the
// default from a field or a box; Esc presses the cancel action.
TEST_F(KeyboardWalk, EveryDialogIsUsedByTabSpaceEnterAndEscAlone) {
    show_short_window();
    for (const auto& [name, make] : dialogs()) {
        const auto actions_of = [](kit::Dialog* dialog) {
            QList<QAbstractButton*> found;
            for (QAbstractButton* action : dialog->panel()->findChildren<QAbstractButton*>()) {
                if (action->isVisible()) found.append(action);
            }
            return found;
        };
        kit::Dialog* first = make();
        const auto count = actions_of(first).size();
        close(first);
        for (qsizetype index = 0; index < count; ++index) {
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
                kit::Dialog* dialog = make();
                QAbstractButton* action = actions_of(dialog).at(index);
                const std::string what = std::string{name} + ", " + action->accessibleName().toStdString() +
                                         (key == Qt::Key_Space ? " by Space" : " by Enter");
                const QSignalSpy pressed{action, &QAbstractButton::clicked};
                const QSignalSpy defaulted{dialog->default_action(), &QAbstractButton::clicked};
                const bool was_checked = action->isChecked();
                for (int press = 0; press < 8 && QApplication::focusWidget() != action; ++press) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                ASSERT_EQ(QApplication::focusWidget(), action) << what;
                QTest::keyClick(action, key);
                if (action->isCheckable() && key == Qt::Key_Return) {
                    EXPECT_EQ(action->isChecked(), was_checked) << what;
                    EXPECT_EQ(defaulted.count(), 1) << what;
                } else {
                    EXPECT_EQ(pressed.count(), 1) << what;
                    if (action->isCheckable()) {
                        EXPECT_NE(action->isChecked(), was_checked) << what;
                    }
                }
                close(dialog);
            }
        }

        kit::Dialog* dialog = make();
        if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr) {
            auto* request = qobject_cast<RequestDialog*>(dialog);
            ASSERT_NE(request, nullptr) << name;
            const QSignalSpy submitted{request, &RequestDialog::submit_requested};
            QTest::keyClicks(QApplication::focusWidget(), "DE");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_EQ(submitted.count(), 1) << name << ": Enter in the field sends the request once";
        }
        QAbstractButton* cancel = dialog->cancel_action();
        ASSERT_NE(cancel, nullptr) << name << " has an action that Esc presses";
        const QSignalSpy cancel_pressed{cancel, &QAbstractButton::clicked};
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(cancel_pressed.count(), 1) << name << ": Esc presses the cancel action";
        close(dialog);
    }
}

}  // namespace
}  // namespace zephyn
