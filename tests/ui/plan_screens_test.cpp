// The plan's cards and tab in every language, with each kind of plan, at the window's width: no text may be cut.
// With ZEPHYN_SCREENS naming a folder, each screen is also written there as a PNG to look at (QT_SCALE_FACTOR=2 for
// the 200 % look).
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QTest>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/dates.h"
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

/// The texts under `root` that show less than they hold.
std::vector<std::string> cut_texts(QWidget& root) {
    std::vector<std::string> cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->sizeHint().width();
        if (!fits) cut.push_back(label->text().toStdString());
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&root) && button->width() < button->sizeHint().width()) {
            cut.push_back(button->text().toStdString());
        }
    }
    return cut;
}

struct PlanScreens : testing::Test, WindowWorld {
    void TearDown() override { set_language("en"); }

    bool until(const std::function<bool()>& done) {
        const auto check = [&] {
            QCoreApplication::processEvents();
            return done();
        };
        for (int round = 0; round < 50; ++round) {
            if (clock.run_until(check, 1s)) return true;
        }
        return false;
    }

    std::string in(Duration from_now) const {
        return iso_time(std::chrono::time_point_cast<WallTime::duration>(clock.wall() + from_now), Zone::utc);
    }
};

TEST_F(PlanScreens, NothingIsCutInAnyLanguageWithAnyPlan) {
    const std::string user = sandbox::AuthService::DEMO_USER_ID;
    struct Case {
        const char* name;
        std::optional<sandbox::Plan> plan;  // nothing: the plan never loads
    };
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
    kit::apply_theme(*qApp, services.assets_dir);
    const QString folder = qEnvironmentVariable("ZEPHYN_SCREENS");
    if (!folder.isEmpty()) QDir{}.mkpath(folder);
    window.resize(kit::metric::main_width, kit::metric::main_height);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    SubscriptionView view{services};
    for (const Case& shown : cases) {
        world.faults.lift_all();
        if (shown.plan) {
            world.functions.set_plan(user, *shown.plan);
        } else {
            world.faults.inject("get_subscription", {.kind = Fault::Kind::fail});
        }
        for (const std::string_view language : AVAILABLE_LANGUAGES) {
            const std::string name = std::string{shown.name} + "-" + std::string{language};
            SCOPED_TRACE(name);
            set_language(language);
            // The Settings tab's cards above, the Subscription tab below, as wide as the window's tabs.
            auto* page = new QWidget{&window};
            page->setAutoFillBackground(true);
            auto* layout = new QVBoxLayout{page};
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget* cards = kit::column({kit::section_title(QString::fromStdString(t("SET_ACCOUNT"))),
                                          view.build_account_card(), kit::spacer(10), view.build_quota_card()});
            cards->setContentsMargins(24, 16, 24, 16);
            layout->addWidget(cards);
            layout->addWidget(kit::divider());
            layout->addWidget(view.build_subscription_tab(), 1);
            page->resize(window.size());
            page->show();
            ASSERT_TRUE(until([] { return running_threads() == 0; }));
            for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();

            EXPECT_THAT(cut_texts(*page), testing::IsEmpty());
            if (!folder.isEmpty()) page->grab().save(folder + '/' + QString::fromStdString(name) + ".png");
            if (shown.plan && std::string_view{shown.name} == "free" && language == "fr") {
                view.show_quota_dialog();
                ASSERT_TRUE(until([&] { return kit::Dialog::top(window) != nullptr; }));
                EXPECT_THAT(cut_texts(*kit::Dialog::top(window)), testing::IsEmpty());
                if (!folder.isEmpty()) window.grab().save(folder + "/quota-dialog.png");
                kit::close_top_dialog(window);
            }
            delete page;
        }
    }
}

}  // namespace
}  // namespace zephyn
