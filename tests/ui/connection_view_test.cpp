#include "ui/tabs/connection_view.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "tests/ui/window_world.h"
#include "ui/dialogs/connect_failed_dialog.h"
#include "ui/dialogs/device_blocked_dialog.h"
#include "ui/dialogs/request_dialog.h"
#include "ui/dialogs/split_advisor_dialog.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

Failure refused(Refusal refusal, std::string detail = {}) {
    return {.reason = FailureReason::refused, .refusal = refusal, .detail = std::move(detail)};
}

/// The event of a failed connect, as the controller reports it.
ControllerEvent failed_connect(const Failure& failure) {
    return {.kind = EventKind::connect_failed, .fields = {{"reason", failure_text(failure)}}, .failure = failure};
}

struct ConnectionViewTest : testing::Test, WindowWorld {
    ConnectionViewTest() {
        controller->set_event_callback([this](const ControllerEvent& event) {
            events.with([&](auto& all) { all.push_back(event); });
            view.on_controller_event(event);
        });
    }

    void build() {
        auto* layout = new QVBoxLayout{&window};
        tab_widget = view.build_connection_tab(nullptr);
        layout->addWidget(tab_widget);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const Thread loader = start_thread("countries", [this] { view.reload_countries(); });
        ASSERT_TRUE(until([&] { return view.country_picker()->options().size() >= 3; }));
    }

    /// Lets the UI loop and simulated time run until `done()`.
    bool until(const std::function<bool()>& done, Duration limit = 90s) {
        const Instant end = clock.now() + limit;
        while (clock.now() < end) {
            QApplication::processEvents();
            if (done()) return true;
            clock.run_until(done, 100ms);
        }
        QApplication::processEvents();
        return done();
    }
    /// Until every worker has ended and the UI has taken what they posted.
    void settle() {
        until([] { return running_threads() == 0; });
        for (int round = 0; round < 5; ++round) QApplication::processEvents();
    }

    bool state_is(ConnectionState state) { return controller->state() == state; }
    std::string snack() { return notices.snacks().showing().toStdString(); }
    bool log_has(const std::string& line) const { return log.text().find(line) != std::string::npos; }

    /// What the Connection tab shows of the line.
    struct Shown {
        QString origin;
        QString exit;
        bool beam = false;
        kit::ConnectButton::Look look{};
        bool flag = false;
        QString centre;
        QString status;
        int mode = -1;
        QString picked;
        QStringList badges;
        bool operator==(const Shown&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
            return out << "origin=" << s.origin.toStdString() << " exit=" << s.exit.toStdString() << " beam=" << s.beam
                       << " look=" << static_cast<int>(s.look) << " flag=" << s.flag
                       << " centre=" << s.centre.toStdString() << " status=" << s.status.toStdString()
                       << " mode=" << s.mode << " picked=" << s.picked.toStdString()
                       << " badges=" << s.badges.join(",").toStdString();
        }
    };
    Shown shown() const {
        Shown now;
        const kit::WorldMap& map = *view.world_map();
        if (map.origin()) now.origin = map.origin_label();
        if (map.destination()) now.exit = map.destination_label();
        now.beam = map.animating();
        now.look = view.connect_button()->look();
        now.flag = view.connect_button()->has_flag();
        now.centre = view.connect_button()->center_text();
        now.status = view.status_label()->text();
        now.mode = view.mode_control()->current();
        const kit::Option* option = view.country_picker()->current_option();
        if (option != nullptr) now.picked = option->key;
        for (const kit::Option& each : view.country_picker()->options()) {
            if (!each.badge.isEmpty()) now.badges << each.badge;
        }
        return now;
    }
    /// A new tab in place of the old, as a change of language or a late build makes it.
    void rebuild() {
        window.layout()->removeWidget(tab_widget);
        delete tab_widget;
        tab_widget = view.build_connection_tab(nullptr);
        window.layout()->addWidget(tab_widget);
        // The tab takes the controller's state on a worker of its own.
        until([] { return false; }, 300ms);
        for (int round = 0; round < 5; ++round) QApplication::processEvents();
    }

    SubscriptionView plan_view{services};
    ConnectionView view{services, plan_view};
    QWidget* tab_widget = nullptr;
};

TEST_F(ConnectionViewTest, PickWhileDisconnectedConnectsInFullModeAndTheButtonLeavesTheMachineClean) {
    build();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    EXPECT_EQ(prefs.last_country(), "BR");
    QApplication::processEvents();
    EXPECT_EQ(snack(), "Connecting to Brazil…");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    EXPECT_EQ(prefs.get(pref::LAST_MODE), "full");
    EXPECT_EQ(view.connect_button()->look(), kit::ConnectButton::Look::connected);
    EXPECT_EQ(view.status_label()->text(), "");
    // Every direct request leaves through the tunnel: the look-up sees the line's server.
    EXPECT_EQ(view.world_map()->destination_label().toStdString(), "BR  198.51.100.11");
    // Connected, the tab still fits the window's width.
    EXPECT_LE(window.minimumSizeHint().width(), kit::metric::main_width);

    // The same country again does nothing.
    view.on_pick("BR");
    EXPECT_TRUE(log_has("Same country BR picked; nothing to do"));

    QTest::mouseClick(view.connect_button(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    settle();
    EXPECT_THAT(leftovers(), IsEmpty());
    EXPECT_EQ(view.connect_button()->look(), kit::ConnectButton::Look::idle);
    EXPECT_FALSE(view.world_map()->destination().has_value());
    EXPECT_THAT(asked.get().sounds, testing::ElementsAre("connect.wav", "disconnect.wav"));
}

TEST_F(ConnectionViewTest, ARebuiltTabShowsTheSamePinsBeamFlagAndTextsInEveryState) {
    build();
    const Thread origin = start_thread("origin", [this] { view.resolve_origin(); });
    settle();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    const auto same_after_rebuild = [&](const char* state) {
        const Shown before = shown();
        rebuild();
        EXPECT_EQ(shown(), before) << state;
    };
    same_after_rebuild("disconnected");
    EXPECT_FALSE(shown().origin.isEmpty());

    world.faults.inject("allocate", Fault{.kind = Fault::Kind::none, .times = 1, .delay = 10s});
    view.country_picker()->set_current_key("BR");  // as the user's pick leaves it
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return view.connect_button()->look() == kit::ConnectButton::Look::opening; }));
    same_after_rebuild("connecting");

    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    ASSERT_EQ(shown().exit, "BR  198.51.100.11");
    EXPECT_TRUE(shown().flag);
    same_after_rebuild("connected");

    world.faults.inject("allocate", Fault{.kind = Fault::Kind::none, .times = 1, .delay = 10s});
    view.country_picker()->set_current_key("US");
    view.on_pick("US");
    ASSERT_TRUE(until([&] { return view.connect_button()->look() == kit::ConnectButton::Look::switching; }));
    same_after_rebuild("switching");
    ASSERT_TRUE(until([&] { return last("switched").has_value(); }));
    settle();

    // A change of language keeps what the tab shows and says it in the new language.
    set_language("pt");
    rebuild();
    EXPECT_EQ(shown().exit, "US  198.51.100.12");
    EXPECT_EQ(shown().badges, QStringList{"◆ LIGADO"});
    EXPECT_EQ(shown().mode, 1);
    set_language("en");

    controller->disconnect();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED); }));
    settle();
    same_after_rebuild("disconnected again");
    EXPECT_TRUE(shown().exit.isEmpty());
}

TEST_F(ConnectionViewTest, SplitConnectOpensTheAdvisorWithoutWaitingAndEndsClean) {
    split_apps.add({"exe", program("Chrome/chrome.exe"), true});
    build();
    EXPECT_EQ(view.mode_control()->current(), 0);  // split, since the list has an enabled entry
    view.on_pick("US");
    auto* advisor = qobject_cast<SplitAdvisorDialog*>(kit::Dialog::top(window));
    ASSERT_NE(advisor, nullptr);
    // The connect runs while the advisor is open.
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED) || state_is(ConnectionState::DEGRADED); }));
    QTest::mouseClick(advisor->dont_show_box(), Qt::LeftButton);
    QTest::mouseClick(advisor->keep_button(), Qt::LeftButton);
    EXPECT_TRUE(prefs.hide_split_mode_warning());
    EXPECT_EQ(prefs.get(pref::LAST_MODE), "split");
    settle();
    // The exit pin is where the line's SOCKS5 server sends the look-up from, never the real address.
    EXPECT_THAT(view.world_map()->destination_label().toStdString(), testing::StartsWith("US  198.51.100.12"));

    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    settle();
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ConnectionViewTest, APickDuringAConnectIsLatchedAndANewerPickOrLogoutClearsIt) {
    build();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTING); }));
    view.on_pick("US");
    EXPECT_EQ(view.pending_code(), "US");
    view.forget_pending_pick();  // logout
    EXPECT_EQ(view.pending_code(), std::nullopt);
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    EXPECT_EQ(snapshot_country_code(controller->snapshot()), "BR");  // nothing switched to the forgotten pick

    // Picked while the switch runs, the latest pick is the one applied once the line is stable.
    view.on_pick("US");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::SWITCHING); }));
    view.on_pick("BR");
    EXPECT_EQ(view.pending_code(), "BR");
    ASSERT_TRUE(until([&] { return last("switched").has_value(); }));
    settle();
    EXPECT_TRUE(log_has("Applying latched country target=BR"));
    EXPECT_EQ(view.pending_code(), std::nullopt);
    controller->disconnect();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED); }));
    settle();
}

TEST_F(ConnectionViewTest, ThePickMadeDuringASlowConnectIsAppliedOnceTheLineSettles) {
    build();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    // The slot for Brazil takes 10 s to come; the connect takes longer than any fixed count of looks.
    world.faults.inject("allocate", Fault{.kind = Fault::Kind::none, .times = 1, .delay = 10s});
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTING); }));
    view.on_pick("BR");
    view.on_pick("US");
    EXPECT_EQ(view.pending_code(), "US");
    const Instant picked = clock.now();
    until([&] { return clock.now() - picked > 60s; }, 70s);
    settle();
    EXPECT_EQ(snapshot_country_code(controller->snapshot()), "US");
    EXPECT_EQ(view.pending_code(), std::nullopt);
    EXPECT_TRUE(log_has("Applying latched country target=US"));

    // A later transition takes a latch of its own: the first one left nothing running.
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::SWITCHING); }));
    view.on_pick("US");
    ASSERT_TRUE(until([&] { return last("switched").has_value(); }));
    settle();
    EXPECT_EQ(snapshot_country_code(controller->snapshot()), "US");
    EXPECT_EQ(view.pending_code(), std::nullopt);
    controller->disconnect();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED); }));
    settle();
}

TEST_F(ConnectionViewTest, EachFailedConnectReasonGetsItsNotice) {
    build();
    struct Case {
        Failure failure;
        std::string snack;
        std::string update_min;
        bool blocked_dialog = false;
        bool quota_dialog = false;
    };
    // Neither the Subscription tab nor the Settings tab was ever built: the dialogs open all the same.
    for (const Case& c : std::vector<Case>{
             {.failure = refused(Refusal::quota_exceeded, "used up"), .quota_dialog = true},
             {.failure = refused(Refusal::device_blocked), .blocked_dialog = true},
             {.failure = refused(Refusal::update_required, "0.3.0"), .update_min = "0.3.0"},
             {.failure = refused(Refusal::no_subscription, "none"),
             .snack = "No active subscription. Sign out and back in."},
             {.failure = {.reason = FailureReason::socks5_unreachable,
                         .detail = "127.0.0.1:1080 not reachable within 15s"},
             .snack = "Split tunnel couldn't start on this PC."},
         }) {
        asked.set({});
        const std::string reason = failure_text(c.failure);
        view.on_controller_event(failed_connect(c.failure));
        settle();
        EXPECT_EQ(asked.get().update_required,
                  c.update_min.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.update_min});
        if (!c.snack.empty()) {
            // Snack bars show one after another, each for its own while.
            EXPECT_TRUE(QTest::qWaitFor([&] { return snack().starts_with(c.snack); }, 10'000)) << reason;
        }
        auto* blocked = qobject_cast<DeviceBlockedDialog*>(kit::Dialog::top(window));
        EXPECT_EQ(blocked != nullptr, c.blocked_dialog) << reason;
        if (blocked != nullptr) QTest::mouseClick(blocked->later_button(), Qt::LeftButton);
        kit::Dialog* quota = kit::Dialog::top(window);
        const bool quota_open =
            quota != nullptr && std::ranges::any_of(quota->findChildren<kit::Label*>(),
                                                    [](auto* l) { return l->text() == "Quota Free atingida"; });
        EXPECT_EQ(quota_open, c.quota_dialog) << reason;
        if (quota_open) {
            const auto buttons = quota->findChildren<kit::Button*>();
            ASSERT_EQ(buttons.size(), 2);
            QTest::mouseClick(buttons[0], Qt::LeftButton);  // "Mais tarde"
            EXPECT_TRUE(QTest::qWaitFor([&] { return kit::Dialog::top(window) == nullptr; }, 5'000));
        }
        EXPECT_FALSE(log_has("Could not show quota dialog"));
    }

    // Any other reason: the dialog with close, try again and another country.
    view.on_pick("BR");  // a pick while disconnected in split mode without programs only warns
    view.on_controller_event(failed_connect(refused(Refusal::no_slots, "BR")));
    settle();
    auto* failed = qobject_cast<ConnectFailedDialog*>(kit::Dialog::top(window));
    ASSERT_NE(failed, nullptr);
    QTest::mouseClick(failed->other_button(), Qt::LeftButton);
    EXPECT_TRUE(view.country_picker()->is_open());
    QTest::keyClick(view.country_picker()->list(), Qt::Key_Escape);

    for (const auto& told : std::vector<std::pair<EventKind, std::string>>{
             {EventKind::switch_failed, "Connect failed: the old line stays"},
             {EventKind::connection_failed_closing_apps,
              "The apps in your Split Tunnel list were closed for security"}}) {
        view.on_controller_event({.kind = told.first, .fields = {{"reason", "the old line stays"}}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return snack().starts_with(told.second); }, 10'000)) << kind_text(told.first);
    }
}

TEST_F(ConnectionViewTest, ARequestCancelledWhileSendingClosesNoOtherDialogAndReportsBySnackBar) {
    build();
    auto* list_holder = view.build_privateip_tab();
    list_holder->setParent(&window);
    view.open_request_dialog(RequestKind::private_ip);
    auto* dialog = qobject_cast<RequestDialog*>(kit::Dialog::top(window));
    ASSERT_NE(dialog, nullptr);

    // Empty: nothing is sent.
    QTest::mouseClick(dialog->submit_button(), Qt::LeftButton);
    EXPECT_EQ(dialog->feedback()->text(), "Please enter a country.");

    world.faults.inject("request_private_ip", Fault{.kind = Fault::Kind::none, .delay = 3s});
    QTest::keyClicks(dialog->country_field()->edit(), "kr");
    QTest::mouseClick(dialog->submit_button(), Qt::LeftButton);
    EXPECT_TRUE(dialog->submit_button()->busy());
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    // Another dialog is on top when the answer comes: it stays.
    auto* other = new kit::Dialog{window, {"Other"}};
    notices.open(*other);
    settle();
    EXPECT_EQ(kit::Dialog::top(window), other);
    EXPECT_EQ(snack(), "Thanks! Your private-IP request for KR has been logged. Delivery within 24/48h.");
    const auto filed = world.functions.requests();
    ASSERT_EQ(filed.size(), 1U);
}

}  // namespace
}  // namespace zephyn

namespace zephyn {
namespace {

std::vector<std::string> option_keys(const kit::Picker& picker) {
    std::vector<std::string> keys;
    for (const auto& option : picker.options()) keys.push_back(option.key.toStdString());
    return keys;
}

TEST_F(ConnectionViewTest, LockedTypesLeadToAddOnsAndTheGeneralPoolKeepsOnlyItsOwnEntries) {
    build();
    const auto general = option_keys(*view.country_picker());
    EXPECT_THAT(general, testing::ElementsAre("BR", "US", "__request__"));

    // Nothing unlocks the private or residential types yet.
    view.on_connection_type_picked(ConnectionType::residential);
    EXPECT_EQ(view.connection_type(), ConnectionType::general);
    EXPECT_THAT(asked.get().tabs, testing::ElementsAre(TabIndex::addons));

    SubscriptionInfo addons;
    addons.has_residential_pool_addon = true;
    plan.set(addons);
    view.on_connection_type_picked(ConnectionType::residential);
    EXPECT_EQ(view.connection_type(), ConnectionType::residential);
    EXPECT_EQ(view.country_picker()->options().size(), 12U);
    EXPECT_FALSE(view.reload_button()->isVisible());  // a reload only in the general pool
    view.on_pick("residential:DE");
    QApplication::processEvents();
    EXPECT_EQ(snack(), "Pool residencial em breve, sem IPs ainda.");
    EXPECT_EQ(view.selected_code(), std::nullopt);

    view.on_connection_type_picked(ConnectionType::general);
    settle();
    EXPECT_EQ(option_keys(*view.country_picker()), general);
    EXPECT_TRUE(view.reload_button()->isVisible());

    // Search narrows the countries; the request entry stays.
    QTest::mouseClick(view.search_toggle(), Qt::LeftButton);
    ASSERT_TRUE(view.search_field()->isVisible());
    EXPECT_FALSE(view.connection_type_control()->isVisible());
    QTest::keyClicks(view.search_field()->edit(), "BRÁ");
    EXPECT_THAT(option_keys(*view.country_picker()), testing::ElementsAre("BR", "__request__"));
    QTest::mouseClick(view.search_toggle(), Qt::LeftButton);  // closing the search shows every country again
    EXPECT_EQ(option_keys(*view.country_picker()), general);
    EXPECT_TRUE(view.connection_type_control()->isVisible());
}

TEST_F(ConnectionViewTest, APrivateIpCardCountsTheDaysToItsPeriodsEnd) {
    const std::int64_t id = world.functions.add_private_ip(std::string{sandbox::AuthService::DEMO_USER_ID}, "pt");
    build();
    auto* tab = view.build_privateip_tab();
    tab->setParent(&window);
    const std::vector<std::pair<Duration, QString>> rows{
        {-72h, "Expired"}, {-12h, "Expired"}, {12h, "Expires today"}, {60h, "Expires in 2 days"}};
    for (const auto& [from_now, text] : rows) {
        SCOPED_TRACE(text.toStdString());
        world.functions.set_private_ip_period_end(id, in(from_now));
        const Thread loader = start_thread("private-ips", [this] { view.refresh_private_ips(); });
        settle();
        const auto cards = view.privateip_list()->findChildren<kit::Label*>();
        EXPECT_TRUE(
            std::ranges::any_of(cards, [&, &shown = text](const kit::Label* label) { return label->text() == shown; }));
    }
}

TEST_F(ConnectionViewTest, APrivateIpIsListedAsACardAndConnectsItsOwnRecord) {
    const std::int64_t id = world.functions.add_private_ip(std::string{sandbox::AuthService::DEMO_USER_ID}, "pt");
    build();
    auto* tab = view.build_privateip_tab();
    tab->setParent(&window);
    const Thread loader = start_thread("private-ips", [this] { view.refresh_private_ips(); });
    settle();
    const auto cards = view.privateip_list()->findChildren<kit::Label*>();
    const auto shows = [&](const QString& text) {
        return std::ranges::any_of(cards, [&](const kit::Label* label) { return label->text().contains(text); });
    };
    EXPECT_TRUE(shows("Portugal"));
    EXPECT_TRUE(shows("127.2.0."));
    EXPECT_TRUE(shows("Expires in"));

    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_connection_type_picked(ConnectionType::private_ip);
    ASSERT_EQ(view.connection_type(), ConnectionType::private_ip);
    ASSERT_EQ(view.country_picker()->options().size(), 1U);
    EXPECT_EQ(view.country_picker()->current(), 0);  // the only one is chosen
    view.on_connect_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    EXPECT_EQ(last("connected").value()["country"], "PT");
    EXPECT_EQ(view.connect_button()->center_text(), "Portugal");
    (void)id;

    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    settle();
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ConnectionViewTest, ACancelledSwitchFreesTheTransitionAtOnce) {
    build();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    view.on_pick("US");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::SWITCHING); }));
    const Instant tapped = clock.now();
    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    EXPECT_LT(clock.now() - tapped, 30s);

    // The next connect is not turned away by the switch that was cancelled.
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    EXPECT_FALSE(log_has("transition already in progress"));
    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED); }));
    settle();
    EXPECT_THAT(leftovers(), IsEmpty());
}

TEST_F(ConnectionViewTest, AutoConnectOpensTheAdvisorOnce) {
    split_apps.add({"exe", program("Chrome/chrome.exe"), true});
    prefs.change({{pref::LAST_COUNTRY, "US"}, {pref::LAST_MODE, "split"}});
    build();
    const Thread auto_connect = start_thread("auto-connect", [this] { view.auto_connect_from_pref({}); });
    ASSERT_TRUE(until([&] { return !state_is(ConnectionState::DISCONNECTED); }));
    settle();
    const auto advisors = window.findChildren<SplitAdvisorDialog*>();
    EXPECT_EQ(std::ranges::count_if(advisors, [](const auto* dialog) { return dialog->isVisible(); }), 1);
    EXPECT_EQ(view.selected_code(), "US");
    controller->disconnect();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED); }));
    settle();
}

TEST_F(ConnectionViewTest, AnAutoConnectThatSplitModeRefusesOpensNoAdvisor) {
    split_apps.add({"exe", program("Chrome/chrome.exe"), false});
    prefs.change({{pref::LAST_COUNTRY, "US"}, {pref::LAST_MODE, "split"}});
    build();
    const Thread auto_connect = start_thread("auto-connect", [this] { view.auto_connect_from_pref({}); });
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return snack() == t("CONN_SPLIT_EMPTY_WARN"); }, 5'000)) << snack();
    EXPECT_EQ(kit::Dialog::top(window), nullptr);
    EXPECT_TRUE(state_is(ConnectionState::DISCONNECTED));
}

TEST_F(ConnectionViewTest, TheOriginIsNeverLookedUpThroughAFullTunnel) {
    build();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    settle();
    const Thread full = start_thread("origin", [this] { view.resolve_origin(); });
    settle();
    EXPECT_FALSE(view.world_map()->origin().has_value());

    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    settle();
    const Thread direct = start_thread("origin", [this] { view.resolve_origin(); });
    settle();
    EXPECT_TRUE(view.world_map()->origin().has_value());
}

}  // namespace
}  // namespace zephyn

namespace zephyn {
namespace {

TEST_F(ConnectionViewTest, TrafficIsSampledOnItsOwnThreadAndReportedWhileConnected) {
    const Instant start = clock.now();
    Guarded<std::string> asked_for;
    view.set_traffic_reader([&](const std::string& interface_name) -> std::optional<TrafficCounters> {
        asked_for.set(interface_name);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
        return TrafficCounters{2048 * ms / 1000, 1024 * ms / 1000};
    });
    build();
    view.start_animation();
    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::CONNECTED); }));
    const Instant connected = clock.now();
    until([&] { return clock.now() - connected > 40s; }, 60s);
    EXPECT_FALSE(asked_for.get().empty());
    ASSERT_TRUE(
        until([&] { return world.functions.plan(std::string{sandbox::AuthService::DEMO_USER_ID}).bytes_used > 0; }));
    QTest::qWait(1100);
    EXPECT_EQ(view.download_label()->text(), "2.0 KB/s");
    EXPECT_EQ(view.upload_label()->text(), "1.0 KB/s");

    view.on_button_click();
    ASSERT_TRUE(until([&] { return state_is(ConnectionState::DISCONNECTED) && last("disconnected"); }));
    view.stop_animation();
    settle();
    EXPECT_EQ(view.download_label()->text(), "—");
}

}  // namespace
}  // namespace zephyn
