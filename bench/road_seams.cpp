#include "bench/road_seams.h"

#include <algorithm>

#include "support/cancel.h"
#include "support/thread.h"

namespace zephyn::bench {
namespace {

/// How many bookings the calling thread is inside of. A plain int: it needs no destructor.
thread_local int open_bookings = 0;

Clock& real_clock() {
    return get_clock();
}

/// A long-lived child whose exchanges are booked as tool time.
class RoadChild final : public ChildProcess {
public:
    RoadChild(std::shared_ptr<ChildProcess> inner, Ledger& ledger) : _inner{std::move(inner)}, _ledger{ledger} {}

    std::int64_t pid() const override { return _inner->pid(); }
    std::optional<int> exit_code() const override { return _inner->exit_code(); }
    bool wait(Duration timeout) override {
        const Ledger::Booking booking{_ledger, &RoadTime::tools};
        return _inner->wait(timeout);
    }
    void kill() override { _inner->kill(); }
    bool write(std::string_view bytes) override {
        const Ledger::Booking booking{_ledger, &RoadTime::tools};
        return _inner->write(bytes);
    }
    Line read_line(Duration timeout, std::stop_token stop) override {
        const Ledger::Booking booking{_ledger, &RoadTime::tools};
        return _inner->read_line(timeout, std::move(stop));
    }

private:
    std::shared_ptr<ChildProcess> _inner;
    Ledger& _ledger;
};

}  // namespace

void Ledger::watch(std::set<std::string> threads) {
    _state.with([&](State& state) { state.threads = std::move(threads); });
}

RoadTime Ledger::take() {
    return _state.with([](State& state) { return std::exchange(state.booked, {}); });
}

Ledger::Booking::Booking(Ledger& ledger, Duration RoadTime::*kind)
    : _ledger{ledger}, _kind{kind}, _start{real_clock().now()}, _booked{open_bookings == 0} {
    ++open_bookings;
    if (_booked) {
        const std::string name = current_thread_name();
        _booked = _ledger._state.with([&](const State& state) { return state.threads.contains(name); });
    }
}

Ledger::Booking::~Booking() {
    --open_bookings;
    if (!_booked) return;
    const Duration spent = real_clock().now() - _start;
    _ledger._state.with([&](State& state) { state.booked.*_kind += spent; });
}

Instant RoadClock::now() const {
    return real_clock().now();
}

WallTime RoadClock::wall() const {
    return real_clock().wall();
}

bool RoadClock::sleep_until(Instant deadline, std::stop_token stop) {
    Ledger::Booking booking{_ledger, &RoadTime::sleeps};
    // A wait that something else ended (an event, a released lock, a cancel) is a wait for that, not a sleep.
    const bool ran_its_course = real_clock().sleep_until(deadline, std::move(stop));
    if (!ran_its_course) booking.cancel();
    return ran_its_course;
}

ProcessResult RoadRunner::run(const Arguments& command, Duration timeout, std::stop_token stop) {
    const Ledger::Booking booking{_ledger, &RoadTime::tools};
    const Duration delay = _delay;
    if (delay > Duration::zero()) {
        if (!real_clock().sleep(std::min(delay, timeout), stop)) {
            return ProcessResult::unfinished(ProcessResult::Outcome::cancelled, command.at(0));
        }
        if (delay >= timeout) return ProcessResult::unfinished(ProcessResult::Outcome::timed_out, command.at(0));
    }
    return _inner.run(command, timeout - delay, std::move(stop));
}

std::shared_ptr<ChildProcess> RoadRunner::spawn(const Arguments& command, const SpawnOptions& options) {
    const Ledger::Booking booking{_ledger, &RoadTime::tools};
    real_clock().sleep(_delay.load());
    return std::make_shared<RoadChild>(_inner.spawn(command, options), _ledger);
}

HttpResponse RoadHttp::send(const HttpRequest& request, std::stop_token stop) {
    const Ledger::Booking booking{_ledger, &RoadTime::backend};
    const Duration delay = _delay;
    if (delay > Duration::zero()) {
        if (!real_clock().sleep(std::min(delay, request.timeout), stop)) throw Cancelled{};
        if (delay >= request.timeout) throw HttpError{"The request timed out"};
    }
    return _inner.send(request, std::move(stop));
}

}  // namespace zephyn::bench
