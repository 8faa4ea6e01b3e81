#include <QApplication>
#include <QLabel>

#include "tests/core/connection/connection_world.h"
#include "ui/shell/page_updates.h"
#include "ui/shell/tick.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::Not;

struct TickTest : ConnectionTest {
    /// What the window would do with a drained snapshot: post it to the status line.
    Tick::Drained to_status_line() {
        return [this, address = updates.address()](const ControllerSnapshot& snapshot) {
            drained_on.with([](auto& names) { names.push_back(current_thread_name()); });
            address.update(
                [this, state = state_name(snapshot.state)] { status.setText(QString::fromStdString(state)); });
        };
    }

    std::string status_line() {
        for (int round = 0; round < 5; ++round) QApplication::processEvents();
        return status.text().toStdString();
    }

    QWidget window;
    QLabel status{&window};
    PageUpdates updates{window, [this] { window.update(); }};
    Guarded<std::vector<std::string>> drained_on;
};

TEST_F(TickTest, TheWatchdogsEventsReachTheControllerAndTheWindowOnlyWhileItTicks) {
    const std::vector<std::string> apps{program("Edge/msedge.exe")};
    const std::size_t from = mark();
    controller->connect_via_pool("BR", apps, "split");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected) << log.text();

    Tick tick{controller, clock, to_status_line()};
    tick.start();
    tick.start();  // one thread, whatever the calls
    world.faults.inject("socks5", {});
    // Nothing but the tick drains here.
    ASSERT_TRUE(clock.run_until([&] { return controller->state() == ConnectionState::DEGRADED; }, 30s));
    EXPECT_THAT(kinds("watchdog"), Contains("connection_lost"));
    EXPECT_EQ(status_line(), state_name(ConnectionState::DEGRADED));
    EXPECT_THAT(drained_on.get(), testing::Each(std::string{"MainWindow-tick"}));

    tick.stop();
    EXPECT_FALSE(tick.running());
    world.faults.lift("socks5");
    pass(40s);
    EXPECT_EQ(controller->state(), ConnectionState::DEGRADED);
    EXPECT_THAT(kinds("watchdog"), Not(Contains("connection_restored")));

    tick.start();
    ASSERT_TRUE(clock.run_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 60s));
    EXPECT_EQ(status_line(), state_name(ConnectionState::CONNECTED));
    EXPECT_THAT(log.text(), Not(testing::HasSubstr("drain_events raised")));
}

TEST_F(TickTest, WithoutAWatchdogItDrainsNothingAndStopsAtOnce) {
    Tick tick{controller, clock, to_status_line()};
    tick.start();
    pass(2s);
    EXPECT_TRUE(tick.running());
    const Instant before = clock.now();
    tick.stop();
    EXPECT_LT(clock.now() - before, Tick::DRAIN_INTERVAL);
    EXPECT_FALSE(tick.running());
    EXPECT_TRUE(drained_on.get().empty());
    EXPECT_EQ(status_line(), "");
}

}  // namespace
}  // namespace zephyn
