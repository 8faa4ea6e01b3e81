#include "core/split/proxifyre_watchdog.h"

#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.proxifyre_manager"};

bool is_warning(WatchdogEventKind kind) {
    switch (kind) {
        case WatchdogEventKind::connection_lost:
        case WatchdogEventKind::recovery_failed:
        case WatchdogEventKind::proxifyre_restart_failed: return true;
        case WatchdogEventKind::started:
        case WatchdogEventKind::healthy:
        case WatchdogEventKind::stopped:
        case WatchdogEventKind::proxifyre_restarted:
        case WatchdogEventKind::connection_restored:
        case WatchdogEventKind::recovering:
        case WatchdogEventKind::reconnecting: return false;
    }
    return false;
}

}  // namespace

std::string_view watchdog_kind_text(WatchdogEventKind kind) {
    switch (kind) {
        case WatchdogEventKind::started: return "started";
        case WatchdogEventKind::healthy: return "healthy";
        case WatchdogEventKind::stopped: return "stopped";
        case WatchdogEventKind::connection_lost: return "connection_lost";
        case WatchdogEventKind::proxifyre_restarted: return "proxifyre_restarted";
        case WatchdogEventKind::proxifyre_restart_failed: return "proxifyre_restart_failed";
        case WatchdogEventKind::connection_restored: return "connection_restored";
        case WatchdogEventKind::recovering: return "recovering";
        case WatchdogEventKind::recovery_failed: return "recovery_failed";
        case WatchdogEventKind::reconnecting: return "reconnecting";
    }
    return "?";
}

Json WatchdogEvent::to_json() const {
    Json event = Json::object();
    event["kind"] = std::string{watchdog_kind_text(kind)};
    event["ts"] = ts;
    for (const auto& [key, value] : fields.items()) event[key] = value;
    return event;
}

ProxiFyreWatchdog::ProxiFyreWatchdog(WatchdogConfig config, KillSwitch& kill_switch, ProcessRunner& runner,
                                     Clock& clock)
    : _cfg{std::move(config)}, _ks{kill_switch}, _runner{runner}, _clock{clock} {}

ProxiFyreWatchdog::~ProxiFyreWatchdog() = default;

void ProxiFyreWatchdog::start() {
    if (_thread.get().is_alive()) {
        logger.debug("Watchdog already running");
        return;
    }
    // The stop flag is never cleared, so that nothing acts after a stop, whichever thread asks.
    if (_stopping()) {
        logger.warning("Watchdog already stopped; not starting again");
        return;
    }
    _thread.set(start_thread("ProxiFyreWatchdog", [self = shared_from_this()] { self->_run(); }));
}

void ProxiFyreWatchdog::stop(Duration timeout, bool release_killswitch) {
    _stop.request_stop();
    const Instant deadline = _clock.now() + timeout;
    const Thread thread = _thread.get();
    if (thread.is_alive() && !thread.is_current() && !thread.join(_clock, timeout)) {
        logger.warning("Watchdog thread did not stop in time");
    }
    // Once the flag is set and `_arming` was free once, no new hardening thread can start.
    const Thread hardening = [&] {
        const auto arming = _arming.acquire();
        return _harden_thread;
    }();
    if (hardening.is_alive()) {
        const Duration left = std::max(Duration{}, deadline - _clock.now());
        if (!hardening.join(_clock, left)) logger.warning("KSHarden did not stop in time");
    }
    _terminate_proxifyre();
    if (!release_killswitch) {
        logger.info("Watchdog stopped for SWITCH — kill switch kept armed");
        _emit(WatchdogEventKind::stopped);
        return;
    }
    {
        // After every decision to arm, so that none can follow the release.
        const auto arming = _arming.acquire();
        logger.attempt("Error clearing kill-switch rules on stop", [&] { _ks.clear_all_fast(); });
        logger.attempt("Error closing PS session on stop", [&] { _ks.close(); });
    }
    _emit(WatchdogEventKind::stopped);
}

bool ProxiFyreWatchdog::is_running() const {
    return _thread.get().is_alive();
}

std::optional<WatchdogEvent> ProxiFyreWatchdog::next_event() {
    return _events.with([](std::deque<WatchdogEvent>& events) -> std::optional<WatchdogEvent> {
        if (events.empty()) return std::nullopt;
        WatchdogEvent event = std::move(events.front());
        events.pop_front();
        return event;
    });
}

bool ProxiFyreWatchdog::path_working() const {
    return _proc_seen_alive && !_initial_arming && !_degraded;
}

bool ProxiFyreWatchdog::hold(std::stop_token stop) {
    const EitherStop either{_stop.get_token(), std::move(stop)};
    const auto arming = _arming.acquire(either.token());
    if (!arming || _stopping()) return false;
    _held = true;
    return true;
}

bool ProxiFyreWatchdog::disarm_if_path_working(std::stop_token stop) {
    const EitherStop either{_stop.get_token(), std::move(stop)};
    const auto arming = _arming.acquire(either.token());
    if (!arming || _stopping() || !path_working()) return false;
    return _disarm_locked(either.token());
}

void ProxiFyreWatchdog::_emit(WatchdogEventKind kind, Json fields) {
    // A thread that outlived its stop's wait has nothing more to say: its owner has moved on.
    if (_stopping() && kind != WatchdogEventKind::stopped) return;
    WatchdogEvent event{kind, epoch_seconds(_clock.wall()), std::move(fields)};
    const std::string text = write_json(event.to_json());
    _events.with([&](std::deque<WatchdogEvent>& events) { events.push_back(std::move(event)); });
    logger.log(is_warning(kind) ? LogLevel::warning : LogLevel::info, "Watchdog event: " + text);
}

void ProxiFyreWatchdog::_pause(Duration duration) {
    _clock.sleep(duration, _stop.get_token());
}

}  // namespace zephyn
