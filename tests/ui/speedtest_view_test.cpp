#include "ui/tabs/speedtest_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTest>

#include <gmock/gmock.h>

#include "i18n/i18n.h"
#include "support/text.h"
#include "tests/ui/window_world.h"
#include "ui/tabs/speedtest_figures.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

TEST(SpeedtestFigures, ShowMegabitsWithDecimalsChosenBeforeRoundingAndPingHalvesToEven) {
    const std::vector<std::pair<double, std::string>> speeds{
        {0, "0.00"},          {5'432'100, "5.43"},  {54'321'000, "54.3"}, {543'210'000, "543"},
        {10'000'000, "10.0"}, {100'000'000, "100"}, {9'999'000, "10.00"}, {99'960'000, "100.0"},
    };
    for (const auto& [bps, text] : speeds) EXPECT_EQ(speedtest::format_mbps(bps), text) << bps;
    const std::vector<std::pair<std::optional<double>, std::string>> pings{
        {12.5, "12"}, {13.5, "14"}, {0.4, "0"}, {0.0, "0"}, {std::nullopt, "0"}, {41.6, "42"}};
    for (const auto& [ms, text] : pings) EXPECT_EQ(speedtest::format_ping(ms), text) << ms.value_or(-1);

    EXPECT_EQ(speedtest::server_label({.name = "Prague"}), "? \u00B7 Prague, ?");
    EXPECT_EQ(speedtest::server_label({.sponsor = "CESNET", .name = "Prague", .country = "Czech Republic"}),
              "CESNET \u00B7 Prague, Czech Republic");
}

class SpeedtestTab : public testing::Test, public WindowWorld {
protected:
    void SetUp() override {
        set_language("en");
        build();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    /// Builds the tab anew, as the shell does after a change of language.
    void build() {
        delete tab;
        tab = view->build_speedtest_tab();
        auto* layout = window.layout() != nullptr ? window.layout() : new QVBoxLayout{&window};
        layout->addWidget(tab);
    }

    /// Lets simulated time pass until the run has ended and its end is shown.
    void finish_run() {
        ASSERT_TRUE(clock.run_until([&] {
            QApplication::processEvents();
            return !view->running();
        }));
        QApplication::processEvents();
    }

    const SpeedtestView::Controls& shown() const { return view->controls(); }
    std::vector<QString> values() const {
        return {shown().download->text(), shown().upload->text(), shown().ping->text()};
    }

    std::unique_ptr<SpeedtestView> view = std::make_unique<SpeedtestView>(services);
    QWidget* tab = nullptr;
};

const QString DASH = QStringLiteral("\u2014");

TEST_F(SpeedtestTab, AClickMeasuresTheSandboxLinkAndShowsTheFigures) {
    world.speedtest.set_rate(50e6);
    QTest::mouseClick(shown().button, Qt::LeftButton);

    // Before any answer: running, with the figures cleared.
    EXPECT_FALSE(shown().button->isEnabled());
    EXPECT_EQ(shown().button->text(), "Running...");
    EXPECT_EQ(shown().status->text(), "Finding best server...");
    EXPECT_EQ(shown().server->text(), "");
    EXPECT_THAT(values(), testing::Each(DASH));

    finish_run();
    EXPECT_EQ(shown().server->text(), "via Sandbox Net \u00B7 Frankfurt, Germany");
    EXPECT_NEAR(shown().download->text().toDouble(), 50, 5);
    EXPECT_NEAR(shown().upload->text().toDouble(), 50, 5);
    EXPECT_EQ(shown().ping->text(), "18");
    EXPECT_EQ(shown().status->text(), "Test complete. Click to run again.");
    EXPECT_TRUE(shown().button->isEnabled());
    EXPECT_EQ(shown().button->text(), "Start speed test");

    // The keyboard starts the next run, which clears the figures again.
    shown().button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shown().button, Qt::Key_Space);
    EXPECT_THAT(values(), testing::Each(DASH));
    EXPECT_EQ(shown().server->text(), "");
    finish_run();
    EXPECT_EQ(shown().ping->text(), "18");
}

TEST_F(SpeedtestTab, ARunGoesOnIntoTheControlsOfARebuildAndAClickThenStartsNoOther) {
    QTest::mouseClick(shown().button, Qt::LeftButton);
    set_language("fr");
    build();
    EXPECT_FALSE(shown().button->isEnabled());
    shown().button->click();
    EXPECT_EQ(shown().status->text(), kit::tr_text("SPEED_IDLE"));

    finish_run();
    EXPECT_EQ(shown().status->text(), kit::tr_text("SPEED_DONE"));
    EXPECT_NE(shown().download->text(), DASH);
    EXPECT_EQ(world.internet.history("servers").size(), 1U);
}

TEST_F(SpeedtestTab, AFailureKeepsWhatWasMeasuredAndShowsItsText) {
    // The pings come first, on the same address: two to choose a server, four more of the chosen one.
    world.faults.inject("empty.php", Fault{.kind = Fault::Kind::absent, .skip = 6});
    QTest::mouseClick(shown().button, Qt::LeftButton);
    finish_run();
    EXPECT_NE(shown().download->text(), DASH);
    EXPECT_EQ(shown().upload->text(), DASH);
    EXPECT_EQ(shown().ping->text(), DASH);
    EXPECT_EQ(shown().server->text(), "via Sandbox Net \u00B7 Frankfurt, Germany");
    EXPECT_EQ(shown().status->text(), "Test failed: No data reached the speed-test server: Connection refused");
    EXPECT_TRUE(shown().button->isEnabled());
    EXPECT_THAT(log.text(), HasSubstr("Speedtest failed"));

    // A failure before a server is chosen leaves the server line empty.
    world.faults.lift_all();
    world.internet.set_online(false);
    QTest::mouseClick(shown().button, Qt::LeftButton);
    finish_run();
    const std::string expected = "Test failed: The list of speed-test servers could not be loaded: Connection refused";
    EXPECT_EQ(shown().status->text().toStdString(), expected);
    EXPECT_EQ(shown().server->text(), "");
}

TEST_F(SpeedtestTab, ClosingTheWindowEndsARunWithoutWaitingForIt) {
    world.speedtest.set_rate(1e6);
    QTest::mouseClick(shown().button, Qt::LeftButton);
    clock.run_until([] { return false; }, 2s);
    const Instant closed = clock.now();
    view.reset();
    EXPECT_TRUE(clock.run_until([] { return running_threads() == 0; }, 1s));
    EXPECT_LT(clock.now() - closed, 1s);
}

}  // namespace
}  // namespace zephyn
