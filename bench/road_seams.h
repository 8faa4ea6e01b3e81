// The client's three seams, wrapped for the figures that run the main window in this process: what the threads of
// the connect road wait for (tool runs, requests and the sleeps that the road specifies) is timed and booked by kind,
// and every tool run and request can be made to take longer, as a slow machine and backend would. Any thread.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "support/clock.h"
#include "support/guarded.h"
#include "support/http.h"
#include "support/process.h"

namespace zephyn::bench {

/// What the road's threads spent waiting on the world, by kind.
struct RoadTime {
    Duration tools{};
    Duration backend{};
    Duration sleeps{};
};

/// Books the waits of the threads that it watches, by the names that start_thread gave them. A wait inside another
/// (a tool's run waits on the clock) is booked once, as the outer one.
class Ledger {
public:
    void watch(std::set<std::string> threads);
    /// What was booked since the last take.
    RoadTime take();

    /// Books the time from its making to its end under `kind`, when the calling thread is watched.
    class Booking {
    public:
        Booking(Ledger& ledger, Duration RoadTime::*kind);
        ~Booking();
        Booking(const Booking&) = delete;
        Booking& operator=(const Booking&) = delete;
        /// Books nothing at the end: the wait was no sleep that ran its course.
        void cancel() { _booked = false; }

    private:
        Ledger& _ledger;
        Duration RoadTime::*_kind;
        Instant _start;
        bool _booked;
    };

private:
    struct State {
        std::set<std::string> threads;
        RoadTime booked;
    };
    Guarded<State> _state;
};

/// The real clock, whose completed sleeps on a watched thread are booked.
class RoadClock final : public Clock {
public:
    explicit RoadClock(Ledger& ledger) : _ledger{ledger} {}
    Instant now() const override;
    WallTime wall() const override;
    bool sleep_until(Instant deadline, std::stop_token stop) override;

private:
    Ledger& _ledger;
};

/// Tool runs of `inner`, each `delay()` longer, as their time-outs and `stop` allow. A long-lived child's start
/// takes the delay; the exchanges with it are booked as tool time.
class RoadRunner final : public ProcessRunner {
public:
    RoadRunner(ProcessRunner& inner, Ledger& ledger) : _inner{inner}, _ledger{ledger} {}
    void set_delay(Duration delay) { _delay = delay; }

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override;
    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override;
    /// A system query, not a tool run: no delay.
    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& image_name) override {
        return _inner.processes_of_image(image_name);
    }

private:
    ProcessRunner& _inner;
    Ledger& _ledger;
    std::atomic<Duration> _delay{};
};

/// Requests to `inner`, each `delay()` longer, as their time-outs and `stop` allow.
class RoadHttp final : public HttpClient {
public:
    RoadHttp(HttpClient& inner, Ledger& ledger) : _inner{inner}, _ledger{ledger} {}
    void set_delay(Duration delay) { _delay = delay; }

    HttpResponse send(const HttpRequest& request, std::stop_token stop) override;

private:
    HttpClient& _inner;
    Ledger& _ledger;
    std::atomic<Duration> _delay{};
};

}  // namespace zephyn::bench
