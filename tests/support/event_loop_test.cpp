#include "support/event_loop.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "tests/harness/late_wake_ups.h"

namespace zephyn {
namespace {

using std::chrono::steady_clock;

// Windows' dispatcher delivers what other threads posted as a pass begins, then waits on: the event that answers
// ends the pass by quitting the loop.
TEST(EventsUntil, EndWhenTheirAnswerHoldsOrAStopCameEvenBeforeTheWait) {
    QEventLoop loop;
    bool answered = false;
    std::stop_source give_up;
    QTimer::singleShot(5s, &loop, [&] { give_up.request_stop(); });
    const std::jthread poster{[&] {
        std::this_thread::sleep_for(20ms);
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                answered = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    }};
    const auto start = steady_clock::now();
    EXPECT_TRUE(run_events_until(loop, give_up.get_token(), [&] { return answered; }));
    EXPECT_LT(steady_clock::now() - start, 2s);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(run_events_until(loop, stop.get_token(), [] { return false; }));
    EXPECT_TRUE(run_events_until(loop, stop.get_token(), [] { return true; })) << "the answer comes first";
}

// A loop that hears a stop on another event, before the stop's wake-up has come, must still be there for the wake-up:
// a thread that left with its loop would be woken after its dispatcher had gone.
TEST(EventsUntil, ALoopThatHearsTheStopBeforeItsWakeUpOutlivesTheWakeUp) {
    if (!LateWakeUps::AVAILABLE) GTEST_SKIP() << LateWakeUps::UNAVAILABLE;
    constexpr auto LATE = 300ms;
    std::stop_source stop;
    std::promise<void> serving;
    std::atomic<steady_clock::time_point> left{};
    std::thread server{[&] {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start(5ms);
        QTimer::singleShot(0, &loop, [&] { serving.set_value(); });  // Once the wait is on.
        run_events_until(loop, stop.get_token(), [] { return false; });
        left = steady_clock::now();
    }};
    serving.get_future().wait();

    const LateWakeUps late{LATE};
    late.from_this_thread();
    const auto stopped = steady_clock::now();
    stop.request_stop();
    const auto woken = steady_clock::now();
    server.join();
    EXPECT_EQ(late.held(), 1);
    EXPECT_GE(woken - stopped, LATE);
    EXPECT_GE(left.load(), woken) << "the loop left before its wake-up had returned";
}

}  // namespace
}  // namespace zephyn
