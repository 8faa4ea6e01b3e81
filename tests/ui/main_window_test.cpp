/*
 * Runs the main window on a bare page and checks what it does to its tabs, its language, the tray,
 * the update notices and the session at logout. Most tests prepare preferences, the update
 * manifest or faults first, then open the window through the fixture, let its loaders end, act,
 * and read the result from the widgets or the simulated world. Time passes in two ways: the
 * fixture's clock is run forward explicitly, while Qt's waits turn the event loop, so many waits
 * do both on each poll. Thread counts tell when background work is over. At logout the fixture's
 * callback counts the handover and keeps the connection state of that moment.
 */
#include "ui/shell/main_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include <gmock/gmock.h>

#include "config/settings.h"
#include "i18n/i18n.h"
#include "sandbox/backend/auth_service.h"
#include "tests/ui/window_world.h"
#include "ui/shell/page.h"
#include "ui/shell/window_geometry.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// The main window on a page of its own, over the world of the tabs' tests. It is never closed: closing it with no
/// tray to hide in would quit the test.
class MainWindowTest : public testing::Test, public WindowWorld {
protected:
    // The language belongs to the process, not to the window, so it is set before and after each
    // test; one that switches to Portuguese or French would otherwise pass it on to the next.
    MainWindowTest() { set_language("en"); }
    ~MainWindowTest() override {
        window_.reset();
        // The process's icon outlives every window; the next test starts without one.
        delete TrayIcon::instance();
        set_language("en");
    }

    MainWindow& open() {
        // The state is stored before the count goes up, so a test that has seen the count reach 1
        // can rely on the state being there.
        window_ = make_main_window(page, [this] {
            state_at_logout.set(controller->state());
            ++logouts;
        });
        window_->show();
        page.show();
        // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and
        // cannot stand in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        return *window_;
    }

    /// Until the loaders that show started have ended.
    void settle() {
        // Threads that belong to the window's own loops go on for as long as it does, so they are
        // allowed on top of the baseline. With a baseline of 3 and 2 loops running, the wait ends
        // once 5 or fewer threads are left.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The condition never holds, so each poll runs the clock for the whole 100 ms;
                // delayed work gets its turn that way.
                clock.run_until([] { return false; }, 100ms);
                return running_threads() <= (window_ ? window_->loops_running() : 0) + baseline_threads;
            },
            20000));
    }

    std::vector<QString> tab_labels() const {
        std::vector<QString> labels;
        labels.reserve(static_cast<std::size_t>(window_->tabs()->bar()->count()));
        for (int i = 0; i < window_->tabs()->bar()->count(); ++i) labels.push_back(window_->tabs()->bar()->label(i));
        return labels;
    }

    Page page;
    // Declared after the page, so that even without the explicit reset it would be destroyed
    // before the page it works on.
    std::unique_ptr<MainWindow> window_;
    std::atomic<int> logouts{0};
    Guarded<std::optional<ConnectionState>> state_at_logout;
    // Counted after the WindowWorld base is built and before any window exists, so the world's own
    // threads are part of the baseline and only later ones count as the window's.
    int baseline_threads = running_threads();
};

TEST_F(MainWindowTest, ShowsTheSevenTabsInTheSavedLanguageAtItsSizeForTheScreen) {
    // Saved before the window is opened. The fixture has just set English, so Portuguese can only
    // come from the preferences.
    prefs.change({{pref::LANGUAGE, "pt"}});
    MainWindow& shell = open();
    EXPECT_EQ(get_language(), "pt");
    // The expected texts are looked up after the switch, so labels made before the language was
    // applied would not match them.
    EXPECT_THAT(tab_labels(),
                ElementsAre(kit::tr_text("TAB_CONNECTION"), kit::tr_text("TAB_SPEEDTEST"), kit::tr_text("TAB_ADDONS"),
                            kit::tr_text("TAB_SUBSCRIPTION"), kit::tr_text("TAB_PRIVATEIP"),
                            kit::tr_text("TAB_SETTINGS"), kit::tr_text("TAB_ABOUT")));
    EXPECT_EQ(shell.tabs()->current(), 0);
    // The last argument is what the window frame adds around the page: a frame of 816 by 639
    // around a page of 800 by 600 gives 16 by 39.
    EXPECT_EQ(page.size(), fitted_size(page.screen()->availableGeometry(), MAIN_WINDOW_SIZE,
                                       page.frameGeometry().size() - page.size()));
    EXPECT_EQ(page.windowTitle(), QString::fromUtf8(APP_NAME.data()));
    settle();
}

// The tray's icon shows nothing of the window's first frame, so it is made after that frame: a window that is never
// painted has its icon a moment later all the same.
TEST_F(MainWindowTest, TheTrayIsMadeAfterTheFirstFrame) {
    std::vector<bool> painted_without_tray;
    // In the second round the page itself is never shown, so no first frame comes and the icon has
    // to appear without one.
    for (const bool shown : {true, false}) {
        window_ = make_main_window(page);
        window_->show();
        EXPECT_EQ(TrayIcon::instance(), nullptr) << "shown " << shown;
        if (shown) {
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return TrayIcon::instance() != nullptr; }, 5000)) << "shown " << shown;
        page.hide();
        settle();
        window_.reset();
        // Without this the second round would find the first round's icon and fail its check for a
        // null instance.
        delete TrayIcon::instance();
    }
}

TEST_F(MainWindowTest, EachOtherTabIsBuiltWhenFirstChosenAndThePlanIsAskedForBeforeThat) {
    MainWindow& shell = open();
    settle();
    for (int tab = 1; tab < shell.tabs()->bar()->count(); ++tab) EXPECT_FALSE(shell.tabs()->built(tab)) << tab;
    // Counts the requests in the history whose address holds the text; each comparison adds 0 or
    // 1. Exactly 1 is expected, so a repeated request fails as well as a missing one.
    const auto plan_asked = [&] {
        std::size_t found = 0;
        for (const HttpRequest& request : world.internet.history()) {
            found += request.url.find("get_subscription") != std::string::npos;
        }
        return found;
    };
    EXPECT_EQ(plan_asked(), 1U) << "the Connection tab's types follow the plan";

    QTest::keyClick(shell.tabs()->bar(), Qt::Key_End);  // the keys reach every tab, as the mouse does
    // End jumps to About, the last tab, and Left steps back to Settings. Both were current for a
    // moment and are built, while Speedtest was jumped over and is not.
    QTest::keyClick(shell.tabs()->bar(), Qt::Key_Left);
    ASSERT_EQ(shell.tabs()->current(), static_cast<int>(TabIndex::settings));
    EXPECT_TRUE(shell.tabs()->built(static_cast<int>(TabIndex::about)));
    EXPECT_TRUE(shell.tabs()->built(static_cast<int>(TabIndex::settings)));
    EXPECT_FALSE(shell.tabs()->built(static_cast<int>(TabIndex::speedtest)));
    const auto labels = page.findChildren<kit::Label*>();
    // A widget counts as visible only if its ancestors are too, so a label on a tab that is built
    // but hidden would not satisfy this.
    EXPECT_TRUE(std::ranges::any_of(labels, [](const kit::Label* label) {
        return label->isVisible() && label->text() == sandbox::AuthService::DEMO_EMAIL;
    })) << "the chosen tab is built and shown";
    settle();
}

TEST_F(MainWindowTest, OnAShortScreenEveryControlOfEveryTabCanBeReached) {
    MainWindow& shell = open();
    settle();
    const QRect available = page.screen()->availableGeometry();
    // On a screen at least as tall as the window's full size nothing would need scrolling and the
    // test would prove nothing, so it stops here.
    ASSERT_LT(available.height(), MAIN_WINDOW_SIZE.height());
    EXPECT_EQ(page.width(), MAIN_WINDOW_SIZE.width());
    EXPECT_LE(page.frameGeometry().height(), available.height());
    auto* stack = shell.tabs()->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    bool logout_reached = false;
    for (int tab = 0; tab < shell.tabs()->bar()->count(); ++tab) {
        shell.tabs()->set_current(tab);
        settle();
        QWidget* shown = stack->currentWidget();
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            // Visibility is asked relative to the tab, which leaves out controls hidden on
            // purpose; those the Tab key cannot reach are skipped as well.
            if (!control->isVisibleTo(shown) || (control->focusPolicy() & Qt::TabFocus) == 0) continue;
            // Scrolled to as the focus or the wheel would: each area round it, the innermost first.
            for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(control, 0, 0);
            }
            QCoreApplication::processEvents();
            const QRect at{control->mapTo(&page, QPoint{0, 0}), control->size()};
            // The whole rectangle must lie within the page: in a page 600 high, a control 40 high
            // at y 580 would end at 620 and fail.
            EXPECT_TRUE(page.rect().contains(at))
                << tab << " " << control->metaObject()->className() << " " << control->accessibleName().toStdString();
            if (const auto* button = qobject_cast<kit::Button*>(control)) {
                logout_reached = logout_reached || button->text() == kit::tr_text("SET_LOGOUT");
            }
        }
    }
    // Shows that the loop really met the controls of the tabs; had it found none, the checks above
    // would have passed without testing anything.
    EXPECT_TRUE(logout_reached);
}

TEST_F(MainWindowTest, ALanguageChangeIsSavedAndRebuildsTheWindowInIt) {
    MainWindow& shell = open();
    settle();
    shell.tabs()->set_current(3);
    shell.on_language_change("en");
    shell.on_language_change("xx");
    EXPECT_EQ(shell.tabs()->current(), 3) << "the same language, or one we lack, changes nothing";
    // Still null, so neither call wrote a preference, not even the one naming the language already
    // in use.
    EXPECT_TRUE(shell.preferences().get(pref::LANGUAGE).is_null());

    shell.on_language_change("fr");
    EXPECT_EQ(get_language(), "fr");
    // Read through the folders instead of the window's preferences, so this checks what was stored
    // and not just what the window holds.
    EXPECT_EQ(Preferences::saved_language(world.folders), "fr");
    // The rebuilt window starts on the first tab again, although tab 3 was current before the
    // change.
    EXPECT_EQ(shell.tabs()->current(), 0);
    EXPECT_EQ(shell.tabs()->bar()->label(5), QString::fromUtf8("Paramètres"));
    EXPECT_TRUE(shell.tick_running());
    settle();
}

TEST_F(MainWindowTest, ALogoutDisconnectsAndHandsOverOnceHalfASecondLater) {
    MainWindow& shell = open();
    settle();
    shell.on_logout_click();
    // The second click comes while the first logout is still pending and must not lead to a second
    // handover.
    shell.on_logout_click();
    // Stops 100 ms short of the half second, when nothing may have been handed over yet.
    clock.run_until([] { return false; }, 400ms);
    EXPECT_EQ(logouts.load(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clock.run_until([] { return false; }, 50ms);
            // Stricter than settling: no allowance is made for the window's loops, so these
            // threads must have ended too.
            return logouts.load() == 1 && running_threads() == baseline_threads;
        },
        10000));
    EXPECT_FALSE(shell.tick_running());
    // Leaves ample time for a handover from the second click to show up before the count is read
    // again.
    clock.run_until([] { return false; }, 2s);
    EXPECT_EQ(logouts.load(), 1);
}

TEST_F(MainWindowTest, ALogoutLeavesNothingOfTheWindowOnThePage) {
    // Watches the page from before the window, so that it sees what the window's own watchers let through.
    struct Closes : QObject {
        int seen = 0;
        bool eventFilter(QObject* /*watched*/, QEvent* event) override {
            seen += event->type() == QEvent::Close;
            return false;
        }
    } closes;
    // Qt calls the filter installed last first. This one goes on before the window's, so it runs
    // after them and counts a close only if none of them swallowed it.
    page.installEventFilter(&closes);
    const auto snack_bars = [&] {
        const auto children = page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return std::ranges::count_if(
            children, [](const QWidget* child) { return child->accessibleName() == QStringLiteral("Notification"); });
    };
    MainWindow& shell = open();
    settle();
    // Makes the later check for zero meaningful: there is a notice on the page before the logout
    // that has to go.
    EXPECT_EQ(snack_bars(), 1);
    shell.on_logout_click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.run_until([] { return false; }, 50ms);
            return logouts.load() == 1 && running_threads() == baseline_threads;
        },
        10000));
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();

    // The login screen's close button is its own; the old window neither takes it nor shows its notices there.
    QCloseEvent close;
    QCoreApplication::sendEvent(&page, &close);
    EXPECT_EQ(closes.seen, 1);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_EQ(snack_bars(), 0);
    page.removeEventFilter(&closes);
}

TEST_F(MainWindowTest, ALogoutSignsOutOnceTheLineIsDownSoThatItsSlotGoesBackWithAToken) {
    MainWindow& shell = open();
    settle();
    controller->connect_via_pool("BR", std::nullopt, "full");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.run_until([] { return false; }, 100ms);
            return controller->state() == ConnectionState::CONNECTED;
        },
        20000));
    // A teardown as slow as on Windows, where it outlasts the half second.
    world.faults.inject("wireguard",
                        {.kind = Fault::Kind::none, .matching = "/uninstalltunnelservice", .delay = 800ms});
    shell.on_logout_click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clock.run_until([] { return false; }, 50ms);
            return logouts.load() == 1 && running_threads() == baseline_threads;
        },
        20000));
    EXPECT_EQ(state_at_logout.get(), ConnectionState::DISCONNECTED);
    // Together with the state kept by the callback, this shows that the line was down at the
    // handover and that the slot taken by the connection was given back.
    EXPECT_TRUE(held_slots().empty());
}

TEST_F(MainWindowTest, ALogoutCancelsAPendingAutoConnect) {
    prefs.change({{pref::AUTOCONNECT, true}, {pref::LAST_COUNTRY, "BR"}, {pref::LAST_MODE, "full"}});
    MainWindow& shell = open();
    // Called without settling first, so that the auto-connect is still waiting when the logout
    // comes.
    shell.on_logout_click();
    // Past the auto-connect's delay, on the UI loop's own clock.
    QTest::qWait(2000);
    settle();
    EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);
    EXPECT_TRUE(held_slots().empty());
}

TEST_F(MainWindowTest, ANewerVersionShowsTheBannerWithItsVersion) {
    // Published before the window opens, since opening it is what starts the check for a newer
    // version.
    world.manifest.publish(R"({"latest": "9.0.0", "url": "https://zephyn.example/get", "critical": true})");
    MainWindow& shell = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.update_banner()->isVisible(); }, 20000));
    EXPECT_EQ(shell.update_banner()->message()->text().toStdString(),
              t("UPDATE_BANNER_CRITICAL", {{"latest", "9.0.0"}}));
    EXPECT_THAT(log.text(), HasSubstr("Update available: 9.0.0 (current 0.2.11, critical=True)"));
    settle();
}

TEST_F(MainWindowTest, NoNewerVersionLeavesTheBannerHidden) {
    world.manifest.publish(R"({"latest": "0.2.11"})");
    MainWindow& shell = open();
    // The loaders must have ended before the banner is looked at; otherwise it could be hidden
    // merely because the answer had not come yet. The published version equals the running one,
    // which does not count as newer.
    settle();
    EXPECT_FALSE(shell.update_banner()->isVisible());
    EXPECT_THAT(log.text(), testing::Not(HasSubstr("Update available")));
}

TEST(UpdateLink, OnlyAWebAddressIsOpenedElseTheSitesDownloadPage) {
    const std::string download = std::string{ZEPHYN_SITE_BASE} + "/download";
    // The first address comes back unchanged; the empty string, the file address and the plain
    // path each give the download page.
    for (const auto& [given, opened] :
         std::vector<std::pair<std::string, std::string>>{{"https://zephyn.example/get", "https://zephyn.example/get"},
                                                          {"", download},
                                                          {"file:///C:/Windows/System32/calc.exe", download},
                                                          {"C:\\Users\\me\\setup.exe", download}}) {
        EXPECT_EQ(update_link(given), opened) << given;
    }
}

TEST_F(MainWindowTest, TheUpdateRequiredDialogNamesBothVersionsAndLaterClosesIt) {
    MainWindow& shell = open();
    settle();
    // Each pair holds the minimum version passed in and the text expected in its place: a known
    // minimum appears as it is, an empty one as a dash.
    for (const auto& [min, dash_or_min] :
         std::vector<std::pair<std::string, std::string>>{{"0.3.0", "0.3.0"}, {"", "\xE2\x80\x94"}}) {
        // A plain local that the lambda below can capture even where a compiler refuses to capture
        // a structured binding.
        const std::string shown = dash_or_min;
        shell.show_update_required_dialog(min);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kit::Dialog::top(page) != nullptr; }, 5000));
        kit::Dialog* dialog = kit::Dialog::top(page);
        const auto texts = dialog->findChildren<kit::Label*>();
        const bool names_both = std::ranges::any_of(texts, [&](const kit::Label* label) {
            return label->text().toStdString() ==
                   t("UPDATE_REQ_BODY", {{"version", std::string{APP_VERSION}}, {"min", shown}});
        });
        EXPECT_TRUE(names_both) << min;
        const auto buttons = dialog->findChildren<kit::Button*>();
        // Fatal, because the click below indexes the list and relies on the order of the two
        // buttons.
        ASSERT_EQ(buttons.size(), 2);
        QTest::mouseClick(buttons[0], Qt::LeftButton);  // "Later"
        // The dialog must be gone before the next round, or the wait there would be met by this
        // one and check the old text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return kit::Dialog::top(page) == nullptr; }, 5000));
    }
}

}  // namespace
}  // namespace zephyn
