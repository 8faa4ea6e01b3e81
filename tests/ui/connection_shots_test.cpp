// Pictures of the Connection and Private IP tabs and their dialogs in every language, for people to look at:
// run with --gtest_also_run_disabled_tests --gtest_filter='*Shots*'; they land in the system's temporary folder.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "tests/ui/window_world.h"
#include "ui/tabs/connection_view.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

struct Shots : testing::Test, WindowWorld {
    Shots() {
        controller->set_event_callback([this](const ControllerEvent& event) { view.on_controller_event(event); });
        window.setStyleSheet({});
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kit::colour::background);
        window.setPalette(palette);
    }
    bool until(const std::function<bool()>& done, Duration limit = 90s) {
        const Instant end = clock.now() + limit;
        while (clock.now() < end) {
            QApplication::processEvents();
            if (done()) return true;
            clock.run_until(done, 100ms);
        }
        return done();
    }
    void settle() {
        until([] { return running_threads() == 0; });
        for (int round = 0; round < 10; ++round) QApplication::processEvents();
    }
    void shoot(const std::string& name) {
        settle();
        QTest::qWait(60);
        const QString folder = QDir::tempPath() + "/zephyn-shots";
        QDir{}.mkpath(folder);
        window.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
    }

    SubscriptionView plan_view{services};
    ConnectionView view{services, plan_view};
};

TEST_F(Shots, DISABLED_ConnectionTabStatesAndDialogs) {
    const std::string language = qEnvironmentVariable("SHOT_LANGUAGE", "en").toStdString();
    set_language(language);
    world.functions.add_private_ip(std::string{sandbox::AuthService::DEMO_USER_ID}, "PT");
    auto* tabs = new QWidget;
    auto* stack = new QVBoxLayout{&window};
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(tabs);
    auto* layout = new QVBoxLayout{tabs};
    layout->setContentsMargins(0, 60, 0, 0);
    layout->addWidget(view.build_connection_tab(nullptr));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const Thread loader = start_thread("countries", [this] { view.reload_countries(); });
    shoot(language + "-1-idle");

    view.mode_control()->set_current(1);
    Q_EMIT view.mode_control()->picked(1);
    view.on_pick("BR");
    until([&] { return controller->state() == ConnectionState::CONNECTING; });
    QApplication::processEvents();
    window.grab().save(QDir::tempPath() + "/zephyn-shots/" + QString::fromStdString(language) + "-2-opening.png");
    until([&] { return controller->state() == ConnectionState::CONNECTED; });
    shoot(language + "-3-connected");
    view.country_picker()->open_list();
    settle();
    view.country_picker()->list()->grab().save(QDir::tempPath() + "/zephyn-shots/" + QString::fromStdString(language) +
                                               "-4-list.png");
    QTest::keyClick(view.country_picker()->list(), Qt::Key_Escape);
    QTest::mouseClick(view.search_toggle(), Qt::LeftButton);
    QTest::keyClicks(view.search_field()->edit(), "b");
    shoot(language + "-4-search");
    QTest::mouseClick(view.search_toggle(), Qt::LeftButton);
    EXPECT_LE(window.minimumSizeHint().width(), kit::metric::main_width);

    view.on_controller_event({"controller", "connect_failed", 0, {{"reason", "device_blocked"}}});
    shoot(language + "-5-blocked");
    kit::close_top_dialog(window);
    view.on_controller_event({"controller", "connect_failed", 0, {{"reason", "No slots available in BR"}}});
    shoot(language + "-6-failed");
    kit::close_top_dialog(window);
    view.open_request_dialog(RequestKind::country);
    shoot(language + "-7-request");
    kit::close_top_dialog(window);

    controller->disconnect();
    until([&] { return controller->state() == ConnectionState::DISCONNECTED; });
    split_apps.add({"exe", program("Chrome/chrome.exe"), true});
    view.mode_control()->set_current(0);
    Q_EMIT view.mode_control()->picked(0);
    view.on_connect_click();
    shoot(language + "-8-advisor");
    controller->disconnect();
    until([&] { return controller->state() == ConnectionState::DISCONNECTED; });
    kit::close_top_dialog(window);

    delete tabs;
    auto* page = new QWidget;
    stack->addWidget(page);
    auto* page_layout = new QVBoxLayout{page};
    page_layout->setContentsMargins(0, 60, 0, 0);
    page_layout->addWidget(view.build_privateip_tab());
    shoot(language + "-9-private-empty");
    const Thread refresh = start_thread("private-ips", [this] { view.refresh_private_ips(); });
    shoot(language + "-10-private-cards");
    settle();
}

}  // namespace
}  // namespace zephyn
