// The plan's cards and tab in every language, with each kind of plan, at the window's width: no text may be cut.
#include <QApplication>
#include <QBoxLayout>
#include <QTest>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/dates.h"
#include "tests/ui/cut_texts.h"
#include "tests/ui/window_world.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

constexpr std::int64_t MIB = 1024 * 1024;

// TearDown also runs when an ASSERT leaves the test early, so a failure in one language does not
// leave later tests running in it.
struct PlanScreens : testing::Test, WindowWorld {
    void TearDown() override { set_language("en"); }
};

TEST_F(PlanScreens, NothingIsCutInAnyLanguageWithAnyPlan) {
    const std::string user = sandbox::AuthService::DEMO_USER_ID;
    struct Case {
        const char* name;
        std::optional<sandbox::Plan> plan;  // nothing: the plan never loads
    };
    // The plans are picked for their different texts: 1536 of 2048 MB is 75 %, 99 of 100 GB is 99
    // %, and the paid plan has no limit at all. The 2 spare hours keep the whole-day count from
    // dropping while the test runs.
    const std::vector<Case> cases{
        {"free", sandbox::Plan{.traffic_limit_mb = 2048, .bytes_used = 1536 * MIB, .period_end = in(20 * 24h + 2h)}},
        {"paid", sandbox::Plan{.plan_code = "pro",
                               .plan_name = "Pro",
                               .traffic_limit_mb = std::nullopt,
                               .sub_period_end = in(25 * 24h + 2h),
                               .auto_renew = true,
                               .has_private_ip_addon = true}},
        {"expiring", sandbox::Plan{.plan_code = "elite",
                                   .plan_name = "ISP Pack Elite",
                                   .traffic_limit_mb = 102400,
                                   .bytes_used = 99 * 1024 * MIB,
                                   .sub_period_end = in(2 * 24h + 2h),
                                   .auto_renew = false,
                                   .has_private_ip_addon = true,
                                   .has_residential_pool_addon = true}},
        {"unloaded", std::nullopt},
    };
    // Fonts and sizes come from the theme, so it has to be in place before any text is measured.
    kit::apply_theme(*qApp, services.assets_dir);
    window.resize(kit::metric::main_width, kit::metric::main_height);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    SubscriptionView view{services};
    for (const Case& shown : cases) {
        // A fault stays until it is lifted, so each case starts by clearing what an earlier one
        // may have set.
        world.faults.lift_all();
        if (shown.plan) {
            world.functions.set_plan(user, *shown.plan);
        } else {
            world.faults.inject("get_subscription", {.kind = Fault::Kind::fail});
        }
        for (const std::string_view language : AVAILABLE_LANGUAGES) {
            const std::string name = std::string{shown.name} + "-" + std::string{language};
            SCOPED_TRACE(name);
            // Comes before the page is built, since the widgets take their texts while they are
            // being made. That is also why each language gets a new page.
            set_language(language);
            // The Settings tab's cards above, the Subscription tab below, as wide as the window's tabs.
            auto* page = new QWidget{&window};
            page->setAutoFillBackground(true);
            auto* layout = new QVBoxLayout{page};
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* cards = kit::column({kit::section_title(kit::tr_text("SET_ACCOUNT")), view.build_account_card(),
                                          kit::spacer(10), view.build_quota_card()});
            cards->setContentsMargins(24, 16, 24, 16);
            layout->addWidget(cards);
            layout->addWidget(kit::divider());
            layout->addWidget(view.build_subscription_tab(), 1);
            // The page is in no layout of the window, so it gets its size by hand, and a child
            // added to a window already on screen stays hidden until it is shown.
            page->resize(window.size());
            page->show();
            ASSERT_TRUE(until([] { return running_threads() == 0; }));
            // Finished threads may have left work queued for this one, and handling it can queue
            // new layout work, so a single round might measure a half-filled page.
            for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();

            EXPECT_THAT(cut_texts(*page), testing::IsEmpty());
            // The quota dialog is checked once, with the free plan in French, not for each pair of
            // plan and language.
            if (shown.plan && std::string_view{shown.name} == "free" && language == "fr") {
                view.show_quota_dialog();
                ASSERT_TRUE(until([&] { return kit::Dialog::top(window) != nullptr; }));
                EXPECT_THAT(cut_texts(*kit::Dialog::top(window)), testing::IsEmpty());
                kit::close_top_dialog(window);
            }
            // Deleted at once, so that the next page does not pile up on this one in the same
            // window.
            delete page;
        }
    }
}

}  // namespace
}  // namespace zephyn
