/*
 * Drives the settings, add-ons and about tabs with real mouse and key events and checks what
 * reaches the preferences, the simulated task scheduler and the recorded requests. Autostart takes
 * the largest part, since it has two states that can differ: the stored wish and the scheduled
 * task. The switch changes both through a worker, and reconcile_autostart later brings the task in
 * line with the wish. Tests therefore wait with settle until the workers are done before they
 * compare the two.
 */
#include <QUrl>

#include <gmock/gmock.h>

#include "config/settings.h"
#include "support/scope_guard.h"
#include "tests/ui/settings_world.h"
#include "ui/shell/constants.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

using Task = sandbox::ScheduledTasks::Task;
using testing::ElementsAre;

// The name under which the tests put the task and look it up; it has to equal the one the
// application uses.
const std::string TASK = "Zephyn Autostart";
// The quotes belong to the expected command, which is compared as a whole string.
const std::string COMMAND = "\"" + path_text(SETTINGS_EXE) + "\"";

// The helpers search for their widget at each call, because a test may build the tab again and a
// kept pointer would then name the former switch.
class SettingsTab : public testing::Test, public SettingsWorld {
protected:
    kit::Switch* autostart() const { return keyed<kit::Switch>("SET_AUTOSTART_WIN"); }
    kit::Switch* autoconnect() const { return keyed<kit::Switch>("SET_AUTOCONNECT"); }
    bool shows(std::string_view key) const { return texts().contains(kit::tr_text(key)); }
};

// The wish is stored whether or not the command succeeds, while the switch ends on what the system
// really has. With "/create" hanging, the wish is true, no task exists and the switch goes back to
// off; with "/delete" hanging, the wish is false, yet the task and the switch stay on.
TEST(SettingsAutostart, TheSwitchRunsOnAWorkerAndAFailureShowsWhatTheSystemDoes) {
    const struct {
        std::string_view failing;  // the schtasks verb that hangs, or nothing
        bool wish;
        bool switch_after;
    } cases[] = {
        {"", true, true},
        {"", false, false},
        {"/create", true, false},
        {"/delete", false, true},
    };
    for (const auto& c : cases) {
        SettingsWorld w;
        SCOPED_TRACE(testing::Message() << "wish " << c.wish << ", failing " << c.failing);
        // Starts from the opposite of the wish, in the preference and in the scheduler alike, so
        // that a single click asks for the wish.
        w.prefs.change({{pref::AUTOSTART, !c.wish}});
        if (!c.wish) w.world.scheduled_tasks.put({.name = TASK, .task_to_run = COMMAND, .schedule = "onlogon"});
        // A command that hangs is cut off after its time-out; the window goes on meanwhile.
        if (!c.failing.empty()) {
            w.world.faults.inject("schtasks", {.kind = Fault::Kind::stall, .matching = std::string{c.failing}});
        }
        w.show_settings();
        auto* autostart = w.keyed<kit::Switch>("SET_AUTOSTART_WIN");
        ASSERT_EQ(autostart->isChecked(), !c.wish);

        QTest::mouseClick(autostart, Qt::LeftButton);
        // Only a hanging command leaves time to look at the state in between: busy, with the
        // switch disabled so that no second click can start another change.
        if (!c.failing.empty()) {
            QTest::qWait(20);
            EXPECT_TRUE(w.view.autostart_busy());
            EXPECT_FALSE(autostart->isEnabled());
        }
        ASSERT_TRUE(w.settle([&] { return !w.view.autostart_busy(); }));

        EXPECT_EQ(w.stored(pref::AUTOSTART), c.wish);
        const std::optional<Task> task = w.world.scheduled_tasks.task(TASK);
        // switch_after serves for both checks, as the switch must tell whether the task exists.
        EXPECT_EQ(task.has_value(), c.switch_after);
        if (task) {
            EXPECT_EQ(task->task_to_run, COMMAND);
        }
        EXPECT_EQ(autostart->isChecked(), c.switch_after);
        EXPECT_TRUE(autostart->isEnabled());
        EXPECT_TRUE(
            w.texts().contains(kit::tr_text(c.switch_after ? "SET_AUTOSTART_WIN_ON" : "SET_AUTOSTART_WIN_OFF")));
        EXPECT_EQ(w.notices.snacks().showing(), c.failing.empty() ? "" : kit::tr_text("SET_AUTOSTART_WIN_FAIL"));
    }
}

// Without a stored wish, an existing task seeds true and a missing one seeds false. After that the
// wish decides: a task that is missing, disabled or has another command is created again, and an
// unwanted one is removed. A task that already fits costs no creation.
TEST(SettingsReconcile, AMissingWishIsSeededFromTheSystemAndTheTaskFollowsTheWish) {
    const Task ours{.name = TASK, .task_to_run = COMMAND, .schedule = "onlogon"};
    // A task of the right name that starts another program. It still counts as autostart being on,
    // so the wish becomes true and one creation corrects the command.
    Task elsewhere = ours;
    elsewhere.task_to_run = R"("C:\Old\Zephyn.exe")";
    Task disabled = ours;
    disabled.enabled = false;
    // The switch at build time comes from the wish if there is one: the disabled task with the
    // wish true shows on before any reconciliation.
    const struct {
        std::optional<Task> before;
        std::optional<std::string> command_after;  // nothing: no task
        std::size_t creations;
        std::optional<bool> wish;
        bool switch_at_build;
        bool wish_after;
    } cases[] = {
        {ours, COMMAND, 0, {}, true, true},
        {elsewhere, COMMAND, 1, {}, true, true},
        {{}, {}, 0, {}, false, false},
        {{}, COMMAND, 1, true, true, true},
        {disabled, COMMAND, 1, true, true, true},
        {ours, {}, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SettingsWorld w;
        // In the trace, -1 stands for no stored wish, next to 0 and 1 for the stored ones.
        SCOPED_TRACE(testing::Message() << "wish " << (c.wish ? int{*c.wish} : -1) << ", command "
                                        << (c.before ? c.before->task_to_run : "none"));
        if (c.wish) w.prefs.change({{pref::AUTOSTART, *c.wish}});
        if (c.before) w.world.scheduled_tasks.put(*c.before);

        // Without a stored wish the switch shows the system's answer.
        w.show_settings();
        auto* autostart = w.keyed<kit::Switch>("SET_AUTOSTART_WIN");
        // The switch is read only once it is enabled, since the system's answer may still be on
        // its way before that.
        ASSERT_TRUE(w.settle([&] { return autostart->isEnabled(); }));
        EXPECT_EQ(autostart->isChecked(), c.switch_at_build);

        // The reconciliation runs on its own thread while settle waits on this one; the flag is
        // atomic because both threads touch it.
        std::atomic<bool> done = false;
        start_thread("reconcile", [&] {
            w.view.reconcile_autostart();
            done = true;
        });
        ASSERT_TRUE(w.settle([&] { return done.load(); }));
        EXPECT_EQ(w.stored(pref::AUTOSTART), c.wish_after);
        const std::optional<Task> after = w.world.scheduled_tasks.task(TASK);
        // Comparing optionals covers both outcomes: nullopt on both sides means that no task was
        // expected and none is there.
        EXPECT_EQ(after ? std::optional{after->task_to_run} : std::nullopt, c.command_after);
        if (after) {
            EXPECT_TRUE(after->enabled);
        }
        std::size_t creations = 0;
        // Element 1 of a recorded command is its verb; each comparison adds 0 or 1 to the count.
        for (const Arguments& command : w.world.machine.history("schtasks")) creations += command.at(1) == "/create";
        EXPECT_EQ(creations, c.creations);
        EXPECT_THAT(w.log.text(), testing::HasSubstr(fmt::format("autostart reconcile: intent={} -> enabled={}",
                                                                 c.wish_after, c.command_after.has_value())));
    }
}

// The reconciliation starts while the stored false has just been replaced by a click. If it acted
// on the old wish, it would delete the task that the switch is creating.
TEST_F(SettingsTab, AReconciliationWhileTheSwitchWorksFollowsTheNewChoice) {
    prefs.change({{pref::AUTOSTART, false}});
    std::atomic<bool> creating = false;
    // Kind::none with a delay lets the command succeed but holds it for five seconds, and on_hit
    // reports from the worker that it has begun.
    world.faults.inject(
        "schtasks",
        {.kind = Fault::Kind::none, .matching = "/create", .delay = 5s, .on_hit = [&creating] { creating = true; }});
    show_settings();
    QTest::mouseClick(keyed<kit::Switch>("SET_AUTOSTART_WIN"), Qt::LeftButton);
    // Once the switch's worker is in the middle of its commands.
    ASSERT_TRUE(settle([&] { return creating.load(); }));
    start_thread("reconcile", [this] { view.reconcile_autostart(); });
    // Both workers must have ended, as either of them could still change the task or the
    // preference.
    ASSERT_TRUE(settle([&] { return !view.autostart_busy() && running_threads() == 0; }));

    ASSERT_TRUE(world.scheduled_tasks.task(TASK));
    EXPECT_EQ(stored(pref::AUTOSTART), true);
    EXPECT_TRUE(keyed<kit::Switch>("SET_AUTOSTART_WIN")->isChecked());
    EXPECT_THAT(log.text(), testing::HasSubstr("autostart reconcile: intent=true -> enabled=true"));
}

TEST_F(SettingsTab, TheProtectionChipsWrapOntoMoreLinesInANarrowWindow) {
    // A chip is found by its accessible name, made of title and value as "title: value". Hidden
    // widgets are left out, and the result follows the order of the keys, so the indexes below are
    // stable.
    const auto chips = [this] {
        std::vector<QRect> found;
        for (const std::string key : {"SET_KILL_SWITCH", "SET_AUTO_RECONNECT", "SET_LEAK_DETECTION"}) {
            const QString name = QString::fromStdString(t(key) + ": " + t(key + "_VAL"));
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (widget->accessibleName() == name && widget->isVisible()) found.push_back(widget->geometry());
            }
        }
        return found;
    };
    show_settings();
    std::vector<QRect> wide = chips();
    ASSERT_EQ(wide.size(), 3U);
    // QRect::right() is left + width - 1, hence the extra -1: a chip from 0 with a width of 100
    // has right 99, and a neighbour at 110 gives 110 - 99 - 1 = 10. The same holds for bottom()
    // further down.
    EXPECT_EQ(wide[1].left() - wide[0].right() - 1, 10);
    EXPECT_EQ(wide[0].top(), wide[2].top());

    window.resize(480, 920);
    scroll->resize(480, 920);
    // The new layout comes with later events, so the test waits until the third chip has moved
    // below the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chips().at(2).top() > chips().at(0).top(); }));
    const std::vector<QRect> narrow = chips();
    // The third chip starts the second line at the left edge, 10 pixels below the lower of the two
    // chips above it.
    EXPECT_EQ(narrow[2].left(), narrow[0].left());
    EXPECT_EQ(narrow[2].top() - std::max(narrow[0].bottom(), narrow[1].bottom()) - 1, 10);
}

TEST_F(SettingsTab, AutoConnectSavesTheChoiceAndSaysWhatItMeans) {
    show_settings();
    EXPECT_FALSE(autoconnect()->isChecked());
    EXPECT_TRUE(shows("SET_AUTOCONNECT_OFF"));

    QTest::mouseClick(autoconnect(), Qt::LeftButton);
    EXPECT_EQ(stored(pref::AUTOCONNECT), true);
    EXPECT_TRUE(shows("SET_AUTOCONNECT_ON"));
    // The space key has to toggle the switch just as a click does.
    QTest::keyClick(autoconnect(), Qt::Key_Space);
    EXPECT_EQ(stored(pref::AUTOCONNECT), false);
    EXPECT_TRUE(shows("SET_AUTOCONNECT_OFF"));
    // Choosing auto-connect only stores the choice; it must not open a connection at once.
    EXPECT_EQ(controller->state(), ConnectionState::DISCONNECTED);

    // The next build starts from the stored choice.
    prefs.change({{pref::AUTOCONNECT, true}});
    show_settings();
    EXPECT_TRUE(autoconnect()->isChecked());
}

TEST_F(SettingsTab, TheLanguagePickerOffersEachLanguageInItsOwnNameAndLogoutLogsOut) {
    // Set before the build, because the tab takes its texts from the language in force at that
    // time.
    set_language("pt");
    const ScopeGuard english{[] { set_language("en"); }};
    show_settings();
    auto* picker = named<kit::Picker>(kit::tr_text("SET_LANGUAGE"));
    ASSERT_NE(picker, nullptr);
    QStringList names;
    for (const kit::Option& option : picker->options()) names << option.text;
    // The names stay the same in every interface language, so a user can find their own even in a
    // foreign one.
    EXPECT_THAT(names, ElementsAre("English", "Português", "Español", "Français"));
    EXPECT_EQ(picker->current_option()->text, "Português");
    EXPECT_TRUE(texts().contains(kit::tr_text("SET_PREFERENCES").toUpper()));

    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Space);
    ASSERT_TRUE(picker->is_open());
    // The list opens on the current option: two steps down from "Português" at index 1 reach
    // "Français" at index 3, which is asked for as "fr".
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    // The request may arrive after the key event has returned, so the test waits for it; the
    // logout below is handled alike.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.get().languages.empty(); }));
    EXPECT_THAT(asked.get().languages, ElementsAre("fr"));

    QTest::mouseClick(keyed("SET_LOGOUT"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.get().logouts == 1; }));
}

TEST_F(SettingsTab, TheOffersAndTheAboutLinksOpenTheSitesPagesAtEachClick) {
    show(view.build_addons_tab());
    QList<kit::Button*> buttons;
    for (kit::Button* button : window.findChildren<kit::Button*>()) {
        if (button->isVisible()) buttons << button;
    }
    ASSERT_EQ(buttons.size(), 3);
    // The first button is used twice, by mouse and by key, to show that it opens its page each
    // time. This is why the pricing link stands twice among the four addresses.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::keyClick(buttons[0], Qt::Key_Space);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_THAT(asked.get().urls, ElementsAre(main_window::site_link(main_window::SITE_PRICING),
                                              main_window::site_link(main_window::SITE_PRICING),
                                              main_window::site_link(main_window::SITE_CHECKOUT_PRIVATE),
                                              main_window::site_link(main_window::SITE_CHECKOUT_RESIDENTIAL)));
    int coming_soon = 0;
    // The chip has no meta-object of its own to be found by.
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const auto* chip = dynamic_cast<const kit::Chip*>(widget);
        coming_soon += chip != nullptr && chip->isVisible() && chip->text() == kit::tr_text("ADDONS_COMING_SOON");
    }
    EXPECT_EQ(coming_soon, 3);

    show(view.build_about_tab());
    EXPECT_TRUE(texts().contains(QStringLiteral("Version ") +
                                 QString::fromUtf8(APP_VERSION.data(), static_cast<qsizetype>(APP_VERSION.size()))));
    // The order matters here, since the clicks below pick the links by index: site, support,
    // terms, privacy.
    QStringList links;
    for (kit::LinkButton* link : window.findChildren<kit::LinkButton*>()) links << link->text();
    const QString host =
        QUrl{QString::fromUtf8(ZEPHYN_SITE_BASE.data(), static_cast<qsizetype>(ZEPHYN_SITE_BASE.size()))}.host();
    ASSERT_THAT(links, ElementsAre(host, kit::tr_text("ABOUT_SUPPORT"), kit::tr_text("ABOUT_TERMS"),
                                   kit::tr_text("ABOUT_PRIVACY")));
    // Support opens the mail program through the system, which a test leaves alone.
    for (const int i : {0, 2, 3}) QTest::mouseClick(window.findChildren<kit::LinkButton*>().at(i), Qt::LeftButton);
    const std::vector<std::string> urls = asked.get().urls;
    // Four addresses from the offers and three from the links make seven; the new ones begin at
    // index 4.
    ASSERT_EQ(urls.size(), 7U);
    EXPECT_THAT(std::vector(urls.begin() + 4, urls.end()),
                ElementsAre(main_window::site_link(""), main_window::site_link(main_window::SITE_TERMS),
                            main_window::site_link(main_window::SITE_PRIVACY)));
}

}  // namespace
}  // namespace zephyn
