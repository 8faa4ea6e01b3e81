#include "ui/tabs/subscription_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTest>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/dates.h"
#include "tests/ui/window_world.h"
#include "ui/shell/constants.h"
#include "ui/tabs/quota_card.h"
#include "ui/tabs/subscription_tab.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/indicator.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

constexpr std::int64_t MIB = 1024 * 1024;
const std::string USER = sandbox::AuthService::DEMO_USER_ID;

std::string text_of(const QLabel* label) {
    return label->text().toStdString();
}

struct SubscriptionViewTest : testing::Test, WindowWorld {
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { set_language("en"); }

    /// The Settings tab's two cards and the Subscription tab, side by side as the window shows them.
    void build(SubscriptionView& shown) {
        delete page;
        account = shown.build_account_card();
        quota = dynamic_cast<QuotaCard*>(shown.build_quota_card());
        tab = dynamic_cast<SubscriptionTab*>(shown.build_subscription_tab());
        ASSERT_NE(quota, nullptr);
        ASSERT_NE(tab, nullptr);
        page = new QWidget{&window};
        auto* layout = new QHBoxLayout{page};
        layout->addWidget(kit::column({account, kit::spacer(10), quota, kit::stretch()}), 1);
        layout->addWidget(tab, 1);
        page->resize(window.size());
        page->show();
    }

    /// Until every worker has ended and what it handed the UI thread is applied.
    void settle() {
        ASSERT_TRUE(until([] { return running_threads() == 0; }));
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    }

    std::vector<std::string> urls() const { return asked.get().urls; }

    SubscriptionView view{services};
    QWidget* page = nullptr;
    QWidget* account = nullptr;
    QuotaCard* quota = nullptr;
    SubscriptionTab* tab = nullptr;
};

TEST_F(SubscriptionViewTest, ThePlanReachesTheCardsAndTheTabAndItsLinks) {
    world.functions.set_plan(USER, {.plan_code = "pro",
                                    .plan_name = "Pro",
                                    .traffic_limit_mb = 100,
                                    .bytes_used = 75 * MIB,
                                    .sub_period_end = in(3 * 24h + 1h),
                                    .auto_renew = true,
                                    .has_private_ip_addon = true,
                                    .has_residential_pool_addon = true});
    build(view);

    // Built in its loading state, before the answer is in.
    EXPECT_EQ(text_of(quota->plan_label()), "—");
    EXPECT_EQ(text_of(quota->usage_text()), "Loading quota...");
    EXPECT_EQ(text_of(tab->countdown_text()), "Loading...");
    EXPECT_EQ(text_of(tab->badge_text()), "FREE");
    EXPECT_FALSE(tab->banner()->isVisibleTo(page));
    EXPECT_FALSE(tab->traffic_section()->isVisibleTo(page));
    EXPECT_TRUE(tab->addons()->findChildren<QLabel*>().isEmpty());

    ASSERT_TRUE(until([&] { return text_of(quota->plan_label()) == "Pro"; }));
    settle();
    EXPECT_EQ(text_of(quota->usage_text()), "75.0 MB of 100.0 MB used (75%)");
    EXPECT_DOUBLE_EQ(quota->progress()->value(), 0.75);
    EXPECT_EQ(quota->progress_colour(), kit::colour::amber);
    EXPECT_EQ(text_of(quota->period_label()), "Renews in 3 days");
    EXPECT_THAT(account->findChildren<QLabel*>(),
                testing::Contains(testing::Property(&QLabel::text, QString{sandbox::AuthService::DEMO_EMAIL})));

    EXPECT_EQ(text_of(tab->badge_text()), "PRO");
    EXPECT_EQ(tab->badge_colour(), kit::colour::accent);
    EXPECT_EQ(text_of(tab->plan_name()), "Pro");
    EXPECT_EQ(text_of(tab->status_text()), "Active");
    EXPECT_EQ(text_of(tab->countdown_text()), "Expires in 3 days");
    EXPECT_TRUE(tab->banner()->isVisibleTo(page));
    EXPECT_EQ(text_of(tab->banner_text()), "3 days remaining — renew now!");
    EXPECT_EQ(text_of(tab->auto_renew_text()), "Auto-renewal: Active");
    EXPECT_TRUE(tab->traffic_section()->isVisibleTo(page));
    EXPECT_EQ(text_of(tab->traffic_text()), "75.0 MB of 100.0 MB used (75%)");
    QStringList addons;
    for (const QLabel* label : tab->addons()->findChildren<QLabel*>()) addons << label->text();
    EXPECT_EQ(addons, (QStringList{"Private IP", "ISP Pack (Residential)"}));
    EXPECT_EQ(notices.snacks().showing(), "3 days remaining — renew now!");

    // The buttons lead to the site, by mouse and by keyboard.
    const std::vector<std::pair<kit::Button*, std::string_view>> links{
        {tab->renew_button(), main_window::SITE_ACCOUNT},
        {tab->upgrade_button(), main_window::SITE_PLANS},
        {tab->manage_button(), main_window::SITE_ACCOUNT}};
    for (const auto& [button, path] : links) {
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_THAT(urls(), testing::ElementsAre(main_window::site_link(path), main_window::site_link(path)));
        asked.with([](Asked& a) { a.urls.clear(); });
    }

    // A rebuild, as after a change of language, shows the banner again but not the notice.
    build(view);
    ASSERT_TRUE(until([&] { return text_of(tab->badge_text()) == "PRO"; }));
    settle();
    EXPECT_TRUE(tab->banner()->isVisibleTo(page));
    EXPECT_EQ(notices.snacks().waiting(), 0U);
}

TEST_F(SubscriptionViewTest, UsageGoesOutAsDeltasAtMostEveryInterval) {
    world.functions.set_plan(USER, {.traffic_limit_mb = 10240, .bytes_used = 0});
    build(view);
    ASSERT_TRUE(until([&] { return text_of(quota->plan_label()) == "Free"; }));
    window.hide();  // in the tray: the reports go on
    const Instant base{};
    const auto at = [&](double seconds) {
        return base + std::chrono::duration_cast<Duration>(std::chrono::duration<double>{seconds});
    };
    const auto reported = [&] {
        std::vector<std::int64_t> deltas;
        for (const HttpRequest& request : world.internet.history("usage_report")) {
            deltas.push_back(parse_json(request.body).value()["bytes_delta"].get<std::int64_t>());
        }
        return deltas;
    };

    struct Call {
        double seconds;
        std::int64_t total;
        std::vector<std::int64_t> reported_so_far;
    };
    const std::vector<Call> calls{
        {100.0, 1000, {}},      // the baseline
        {129.9, 5000, {}},      // too soon
        {130.0, 9000, {8000}},  // 30 s on: the delta since the baseline
        {160.0, 4000, {8000}},  // the adapter came up anew: a lower baseline, nothing sent
        {190.0, 4000, {8000}},  // nothing moved
        {220.0, 6500, {8000, 2500}},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.seconds);
        view.maybe_report_usage(at(call.seconds), call.total);
        settle();
        EXPECT_EQ(reported(), call.reported_so_far);
    }
    // The server's total reaches the card at once.
    EXPECT_EQ(world.functions.plan(USER).bytes_used, 10500);
    EXPECT_EQ(text_of(quota->usage_text()), "10 KB of 10.00 GB used (0%)");

    // A connection that ends discards what it had not reported; the next one starts a new baseline.
    view.maybe_report_usage(at(240.0), 9000);
    view.reset_usage_baseline();
    view.maybe_report_usage(at(245.0), 100);
    view.maybe_report_usage(at(270.0), 900);
    settle();
    EXPECT_EQ(reported().size(), 2U);
    view.maybe_report_usage(at(275.0), 1100);
    settle();
    EXPECT_THAT(reported(), testing::ElementsAre(8000, 2500, 1000));

    // Without a client nothing is ever sent.
    WindowServices offline = services;
    offline.subscriptions = nullptr;
    SubscriptionView without{offline};
    for (const double seconds : {300.0, 340.0, 380.0})
        without.maybe_report_usage(at(seconds), static_cast<std::int64_t>(seconds) * 1000);
    settle();
    EXPECT_EQ(reported().size(), 3U);
}

TEST_F(SubscriptionViewTest, AMalformedPlanNeverBreaksTheCards) {
    world.functions.set_plan(USER, {.plan_code = "pro", .plan_name = "Pro", .traffic_limit_mb = std::nullopt});
    build(view);
    ASSERT_TRUE(until([&] { return text_of(quota->plan_label()) == "Pro"; }));

    struct Row {
        const char* name;
        Fault fault;
        const char* plan_name;
        const char* usage_text;
    };
    const std::vector<Row> rows{
        {"not JSON", {.kind = Fault::Kind::rubbish, .times = 1}, "Pro", "Unlimited traffic"},
        {"wrong types",
         {.kind = Fault::Kind::rubbish,
          .times = 1,
          .output = R"({"plan_code": 5, "plan_name": ["Pro"], "traffic_limit_mb": null, "sub_period_end": 12,
                        "period_end": null, "window_end": [], "subscription_status": false, "auto_renew": "yes",
                        "has_private_ip_addon": "no"})"},
         "—",
         "Unlimited traffic"},
        {"a list of plans",
         {.kind = Fault::Kind::rubbish,
          .times = 1,
          .output = R"([{"plan_name": "Elite", "traffic_limit_mb": 1.9, "bytes_used": 524288.7}])"},
         "Elite",
         "512 KB of 1.0 MB used (50%)"},
        // Read as missing, a limit that is no number would show the plan as unlimited.
        {"byte counts that are no number",
         {.kind = Fault::Kind::rubbish,
          .times = 1,
          .output = R"({"plan_name": "Zeta", "traffic_limit_mb": {"mb": 1}, "bytes_used": "many",
                        "total_bytes_used": true})"},
         "Elite",
         "512 KB of 1.0 MB used (50%)"},
        {"an empty list",
         {.kind = Fault::Kind::rubbish, .times = 1, .output = "[]"},
         "Elite",
         "512 KB of 1.0 MB used (50%)"},
        {"a failure", {.kind = Fault::Kind::fail, .times = 1}, "Elite", "512 KB of 1.0 MB used (50%)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        world.faults.inject("get_subscription", row.fault);
        view.refresh_subscription_async();
        settle();
        EXPECT_EQ(text_of(quota->plan_label()), row.plan_name);
        EXPECT_EQ(text_of(quota->usage_text()), row.usage_text);
        EXPECT_EQ(text_of(tab->plan_name()), row.plan_name);
        EXPECT_FALSE(text_of(tab->badge_text()).empty());
        EXPECT_FALSE(text_of(tab->countdown_text()).empty());
        EXPECT_THAT(account->findChildren<QLabel*>(),
                    testing::Contains(testing::Property(&QLabel::text, QString{sandbox::AuthService::DEMO_EMAIL})));
    }
}

TEST_F(SubscriptionViewTest, TheQuotaDialogSpeaksPortugueseInEveryLanguage) {
    bool open_when_linked = true;
    services.open_url = [&](const std::string& url) {
        open_when_linked = kit::Dialog::top(window) != nullptr;
        asked.with([&](Asked& a) { a.urls.push_back(url); });
    };
    set_language("fr");
    build(view);
    settle();
    const auto open_from_a_worker = [&] {
        const Thread worker = start_thread("controller", [this] { view.show_quota_dialog(); });
        EXPECT_TRUE(until([&] { return kit::Dialog::top(window) != nullptr; }));
        return kit::Dialog::top(window);
    };
    const auto button = [](kit::Dialog* dialog, const QString& text) {
        for (auto* found : dialog->findChildren<kit::Button*>()) {
            if (found->text() == text) return found;
        }
        return static_cast<kit::Button*>(nullptr);
    };
    kit::Dialog* dialog = open_from_a_worker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_THAT(dialog->findChildren<QLabel*>(),
                testing::Contains(testing::Property(&QLabel::text, QString{"Quota Free atingida"})));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint{4, 4});  // outside the panel
    EXPECT_EQ(kit::Dialog::top(window), dialog);
    QTest::mouseClick(button(dialog, "Mais tarde"), Qt::LeftButton);
    EXPECT_EQ(kit::Dialog::top(window), nullptr);
    EXPECT_TRUE(urls().empty());

    dialog = open_from_a_worker();
    ASSERT_NE(dialog, nullptr);
    kit::Button* upgrade = button(dialog, "Upgrade para Pro");
    ASSERT_NE(upgrade, nullptr);
    upgrade->setFocus(Qt::TabFocusReason);
    QTest::keyClick(upgrade, Qt::Key_Return);
    EXPECT_EQ(kit::Dialog::top(window), nullptr);
    EXPECT_THAT(urls(), testing::ElementsAre(main_window::site_link(main_window::SITE_PRICING)));
    EXPECT_FALSE(open_when_linked);

    // A view whose tabs were never built opens it over the window all the same.
    SubscriptionView unbuilt{services};
    unbuilt.show_quota_dialog();
    ASSERT_TRUE(until([&] { return kit::Dialog::top(window) != nullptr; }));
    QTest::mouseClick(button(kit::Dialog::top(window), "Mais tarde"), Qt::LeftButton);
    EXPECT_FALSE(log.text().find("Could not show quota dialog") != std::string::npos);
}

TEST_F(SubscriptionViewTest, ThePeriodsEndIsNoticedOnceWhetherOrNotAPlanTabWasBuilt) {
    world.functions.set_plan(USER, {.plan_code = "pro", .sub_period_end = in(24h + 3h)});
    view.refresh_subscription_async();
    settle();
    EXPECT_EQ(notices.snacks().showing(), "1 day remaining — renew now!");
    view.refresh_subscription_async();
    settle();
    EXPECT_EQ(notices.snacks().waiting(), 0U);
}

}  // namespace
}  // namespace zephyn
