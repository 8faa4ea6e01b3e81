// The main window in this process (window_rig.h), where the UI loop and the road's threads can be watched from
// inside:
// - connect_overhead_ms: from a click on the connect button, in full mode, to the first paint of the button in its
//   connected look, less what the road's threads spent in tools, at the backend and in the sleeps that the road
//   specifies. The road's threads are the controller's connect worker and the allocation it waits for; the window's
//   own poll of the state runs beside the road and is not subtracted. The tools are the sandbox's, which run in
//   this process; starting a real program is tool time too, so the figure is the client's own share either way.
// - ui_stall_ms: the longest time that the UI loop went without running a timer that asks to run every few
//   milliseconds, over the walk (the window's start with its loaders, the tabs, a connect, a switch and a
//   disconnect) while every tool run and request takes 2 s longer. The floor is the same meter on the idle loop.
#include <QEvent>
#include <QTimer>

#include <fmt/format.h>

#include "bench/figures.h"
#include "bench/window_rig.h"

namespace zephyn::bench {
namespace {

constexpr int CONNECTS = 7;
constexpr auto SLOW_WORLD = 2s;

/// How late the UI loop runs a timer that asks to run every TICK, at worst, and during which step of the road.
class StallMeter {
public:
    static constexpr auto TICK = 2ms;

    StallMeter() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(TICK);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const Instant now = get_clock().now();
            const Duration late = now - _last - TICK;
            if (late > _longest) {
                _longest = late;
                _longest_step = _step;
            }
            _last = now;
        });
        reset();
        _timer.start();
    }

    void reset() {
        _longest = {};
        _last = get_clock().now();
    }
    void step(std::string name) {
        _step = std::move(name);
        _last = get_clock().now();
    }
    Duration longest() const { return _longest; }
    const std::string& longest_step() const { return _longest_step; }

private:
    QTimer _timer;
    Instant _last;
    Duration _longest{};
    std::string _step;
    std::string _longest_step;
};

/// The moment the button is first painted in its connected look, and what the road had booked by then.
class ConnectedPaint final : public QObject {
public:
    ConnectedPaint(kit::ConnectButton& button, Ledger& ledger) : _button{button}, _ledger{ledger} {
        _button.installEventFilter(this);
    }
    ~ConnectedPaint() override { _button.removeEventFilter(this); }

    std::optional<Instant> seen;
    RoadTime road;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (!seen && event->type() == QEvent::Paint && _button.look() == kit::ConnectButton::Look::connected) {
            seen = get_clock().now();
            road = _ledger.take();
        }
        return false;
    }

private:
    kit::ConnectButton& _button;
    Ledger& _ledger;
};

void disconnect_and_settle(WindowRig& rig) {
    rig.button().click();
    if (!spin_until([&] { return rig.state_is(ConnectionState::DISCONNECTED); })) {
        throw std::runtime_error{"a disconnect did not end"};
    }
    spin_until([] { return false; }, 1s);
}

struct ConnectSample {
    double total_ms;
    RoadTime road;
    double overhead_ms() const {
        return total_ms - milliseconds(road.tools) - milliseconds(road.backend) - milliseconds(road.sleeps);
    }
};

void connect_overhead() {
    WindowRig rig;
    rig.show_window();
    if (!rig.await_countries()) throw std::runtime_error{"the main window showed no country list"};
    // The first connect comes from a pick in the list, as a user's does, and makes what later ones reuse.
    spin_until([] { return false; }, 2s);
    rig.pick("BR");
    if (!spin_until([&] { return rig.state_is(ConnectionState::CONNECTED); })) {
        throw std::runtime_error{"the first connect did not connect"};
    }
    spin_until([] { return false; }, 1s);
    disconnect_and_settle(rig);

    rig.ledger.watch({"AppController-connect-pool", "AppController-allocate"});
    std::vector<ConnectSample> samples;
    for (int run = 0; run < CONNECTS; ++run) {
        const ConnectedPaint paint{rig.button(), rig.ledger};
        rig.ledger.take();
        const Instant clicked = get_clock().now();
        rig.button().click();
        if (!spin_until([&] { return paint.seen.has_value(); }, 60s)) {
            throw std::runtime_error{"a connect was not shown as connected"};
        }
        samples.push_back({milliseconds(*paint.seen - clicked), paint.road});
        // What the connect started beside the road (the exit's look-up, the country list) ends before the next.
        spin_until([] { return false; }, 1s);
        disconnect_and_settle(rig);
    }
    std::sort(samples.begin(), samples.end(),
              [](const ConnectSample& a, const ConnectSample& b) { return a.overhead_ms() < b.overhead_ms(); });
    const ConnectSample& middle = samples[samples.size() / 2];
    print({"connect_overhead_ms", middle.overhead_ms(), "ms",
           fmt::format("click to connected on screen {:.0f} ms, of it tools {:.0f} ms, backend {:.0f} ms, specified "
                       "sleeps {:.0f} ms; the median of {} connects",
                       middle.total_ms, milliseconds(middle.road.tools), milliseconds(middle.road.backend),
                       milliseconds(middle.road.sleeps), samples.size())});
}

void ui_stall() {
    StallMeter meter;
    meter.step("the idle loop");
    spin_until([] { return false; }, 3s);
    const Duration idle = meter.longest();

    WindowRig rig;
    rig.runner().set_delay(SLOW_WORLD);
    rig.http().set_delay(SLOW_WORLD);
    // Building the window is the UI thread's own work, whatever the world does; the road is measured from its
    // first frame on, and the build is told beside the figure.
    const Instant build = get_clock().now();
    rig.show_window();
    const double build_ms = milliseconds(get_clock().now() - build);
    meter.reset();
    meter.step("the window's loaders");
    if (!rig.await_countries(180s)) throw std::runtime_error{"the main window showed no country list"};
    meter.step("the tabs");
    rig.walk_tabs();
    meter.step("the connect");
    rig.pick("BR");
    if (!spin_until([&] { return rig.state_is(ConnectionState::CONNECTED); }, 180s)) {
        throw std::runtime_error{"the slow connect did not connect"};
    }
    meter.step("the switch");
    // A pick while the tab still ends the connect's transition is dropped, as the tab drops any second one: the
    // user picks again.
    const auto switching = [&] { return rig.state_is(ConnectionState::SWITCHING) || rig.live_country() == "DE"; };
    for (int pick = 0; pick < 30 && !switching(); ++pick) {
        rig.pick("DE");
        spin_until(switching, 3s);
    }
    if (!spin_until([&] { return rig.state_is(ConnectionState::CONNECTED) && rig.live_country() == "DE"; }, 180s)) {
        throw std::runtime_error{"the slow switch did not switch"};
    }
    meter.step("the disconnect");
    rig.button().click();
    if (!spin_until([&] { return rig.state_is(ConnectionState::DISCONNECTED); }, 180s)) {
        throw std::runtime_error{"the slow disconnect did not end"};
    }
    meter.step("the settling");
    spin_until([] { return false; }, 3s);
    print({"ui_stall_ms", milliseconds(meter.longest()), "ms",
           fmt::format("idle loop {:.1f} ms; the longest stall came during {}; building the window took {:.0f} ms "
                       "before its first frame",
                       milliseconds(idle), meter.longest_step(), build_ms)});
}

}  // namespace

void window_figures() {
    connect_overhead();
    ui_stall();
}

}  // namespace zephyn::bench
