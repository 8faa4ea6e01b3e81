// The split path's health, pass by pass, on the watchdog's thread. The path works when ProxiFyre runs and the
// tunnel's SOCKS5 server answers. States: the start-up gate (`_initial_arming`: the programs stay blocked until the
// path first works), nominal, and a degraded episode (`_degraded_since`: armed, recovering), which opens on the third
// failed pass in a row and ends only when the path works again or the watchdog stops.
#include <cmath>

#include "core/firewall/socks5.h"
#include "core/split/proxifyre_watchdog.h"
#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.proxifyre_manager"};

constexpr double PROBE_TIMEOUT_S = 1.5;
constexpr double DEGRADED_PROBE_TIMEOUT_S = 2.0;

std::int64_t whole_seconds(Duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

void ProxiFyreWatchdog::_run() {
    _emit(WatchdogEventKind::started);
    logger.attempt("Startup ARM raised; continuing", [&] { _arm_at_start(); });
    if (!_stopping() && !_is_proxifyre_alive()) _spawn_proxifyre(true);
    while (!_stopping()) {
        logger.attempt("Watchdog tick raised; continuing", [&] { _tick(); });
        _pause(POLL_INTERVAL_S);
    }
}

void ProxiFyreWatchdog::_tick() {
    const bool proc_ok = _is_proxifyre_alive();
    _proc_seen_alive = proc_ok;
    const std::stop_token stop = _stop.get_token();

    if (_initial_arming) {
        _complete_start_block();
        if (!proc_ok) {
            if (!_stopping()) _spawn_proxifyre(false);
            return;
        }
        if (!is_socks5_reachable(_cfg.socks5_host, _cfg.socks5_port, PROBE_TIMEOUT_S, stop) || _stopping()) return;
        _release_pending = false;
        _disarm();
        _initial_arming = false;
        _last_heartbeat_emit = _clock.now();
        // The programs resolve names afresh, now through the path.
        _processes.flush_dns_cache(stop);
        _emit(WatchdogEventKind::healthy);
        return;
    }

    if (_degraded_since) {
        _handle_degraded(proc_ok);
        return;
    }

    const bool socks_ok = is_socks5_reachable(_cfg.socks5_host, _cfg.socks5_port, PROBE_TIMEOUT_S, stop);
    if (proc_ok && socks_ok) {
        _consecutive_failures = 0;
        if (_release_pending.exchange(false)) {
            if (_disarm()) {
                _last_heartbeat_emit = _clock.now();
                _emit(WatchdogEventKind::healthy);
            } else if (!_stopping()) {
                _release_pending = true;
            }
            return;
        }
        if (!_last_heartbeat_emit) {
            _emit(WatchdogEventKind::healthy);
            _last_heartbeat_emit = _clock.now();
        }
        return;
    }
    ++_consecutive_failures;
    if (_consecutive_failures < DEGRADE_FAILURE_THRESHOLD) {
        logger.info("Transient health blip ({}/{}): proc_ok={} socks_ok={} — not degrading yet (debounce)",
                    _consecutive_failures, DEGRADE_FAILURE_THRESHOLD, proc_ok, socks_ok);
        return;
    }
    _enter_degraded(proc_ok, socks_ok);
}

void ProxiFyreWatchdog::_enter_degraded(bool proc_ok, bool socks_ok) {
    _degraded_since = _clock.now();
    _consecutive_failures = 0;
    _line_recovery_attempts = 0;
    _last_line_recovery_ts.reset();
    _failsafe_triggered = false;
    const std::string reason = _describe_failure(proc_ok, socks_ok);
    // Before the arm, so that nobody else disarms a failing path meanwhile.
    _degraded = true;
    _arm_pending = !_arm();
    _emit(WatchdogEventKind::connection_lost, {{"reason", reason}});
}

void ProxiFyreWatchdog::_handle_degraded(bool proc_ok) {
    if (_stopping()) return;
    const Duration elapsed = _clock.now() - *_degraded_since;
    if (_arm_pending && _has_programs_to_block()) _arm_pending = !_arm();

    bool restarted = false;
    if (!proc_ok) {
        if (_restart_attempts < MAX_RESTART_ATTEMPTS) {
            const int attempt = ++_restart_attempts;
            logger.info("ProxiFyre not running; restart attempt {}/{}", attempt, MAX_RESTART_ATTEMPTS);
            restarted = _spawn_proxifyre(false);
            if (restarted) _emit(WatchdogEventKind::proxifyre_restarted, {{"attempt", attempt}});
        } else if (!_recovery_failed_emitted) {
            logger.error("ProxiFyre restart exhausted after {} attempts", MAX_RESTART_ATTEMPTS);
            _emit(WatchdogEventKind::proxifyre_restart_failed, {{"attempts", _restart_attempts}});
        }
    } else {
        const bool socks_ok =
            is_socks5_reachable(_cfg.socks5_host, _cfg.socks5_port, DEGRADED_PROBE_TIMEOUT_S, _stop.get_token());
        if (socks_ok && !_stopping()) {
            const double downtime = in_seconds(_clock.now() - *_degraded_since);
            _release_pending = false;
            _disarm();
            _degraded_since.reset();
            _restart_attempts = 0;
            _line_recovery_attempts = 0;
            _recovery_failed_emitted = false;
            _failsafe_triggered = false;
            _arm_pending = false;
            _degraded = false;
            _last_heartbeat_emit = _clock.now();
            _emit(WatchdogEventKind::connection_restored, {{"downtime_s", std::round(downtime * 10.0) / 10.0}});
            return;
        }
        _maybe_recover_line();
    }

    // A restart that brought ProxiFyre back leaves nothing to re-dial or close: the next pass probes its path. The
    // pass's own look at the process is older than the restart.
    if (!restarted) {
        if (!proc_ok && _restart_attempts >= MAX_RESTART_ATTEMPTS) _maybe_recover_line(true);
        _maybe_failsafe_close(proc_ok);
    }

    if (!_last_heartbeat_emit || _clock.now() - *_last_heartbeat_emit >= RECOVERING_HEARTBEAT_S) {
        _emit(WatchdogEventKind::recovering,
              {{"elapsed_s", whole_seconds(elapsed)}, {"line_recovery", _line_recovery_attempts}});
        _last_heartbeat_emit = _clock.now();
    }
    if (elapsed >= RECOVERY_TIMEOUT_S && !_recovery_failed_emitted) {
        _emit(WatchdogEventKind::recovery_failed, {{"elapsed_s", whole_seconds(elapsed)}});
        _recovery_failed_emitted = true;
    }
}

void ProxiFyreWatchdog::_maybe_recover_line(bool force) {
    if (!_cfg.recover_line_fn || _line_recovery_attempts >= MAX_LINE_RECOVERY_ATTEMPTS) return;
    if (!force && !_tunnel_looks_dropped()) return;
    const Instant now = _clock.now();
    if (_last_line_recovery_ts && now - *_last_line_recovery_ts < LINE_RECOVERY_BACKOFF_S) return;
    if (_stopping()) return;

    const int attempt = ++_line_recovery_attempts;
    _last_line_recovery_ts = now;
    logger.warning("Auto-reconnect: re-establishing the line, attempt {}/{} (kill switch stays armed)", attempt,
                   MAX_LINE_RECOVERY_ATTEMPTS);
    _emit(WatchdogEventKind::reconnecting, {{"attempt", attempt}, {"max_attempts", MAX_LINE_RECOVERY_ATTEMPTS}});
    bool back = false;
    logger.attempt("recover_line_fn raised", [&] { back = _cfg.recover_line_fn(_stop.get_token()); });
    if (!back) {
        logger.warning("Auto-reconnect attempt {} failed", attempt);
        return;
    }
    // The next pass tests the path; until then the kill switch stays armed.
    logger.info("Auto-reconnect: line re-established; verifying SOCKS");
    if (!_stopping() && !_is_proxifyre_alive()) _spawn_proxifyre(false);
}

bool ProxiFyreWatchdog::_tunnel_looks_dropped() {
    // Without a way to tell, recovery is still tried rather than the episode lasting for ever.
    if (!_cfg.tunnel_alive_fn) return true;
    bool alive = false;
    if (!logger.attempt("tunnel_alive_fn raised; assuming tunnel down",
                        [&] { alive = _cfg.tunnel_alive_fn(_stop.get_token()); })) {
        return true;
    }
    return !alive;
}

void ProxiFyreWatchdog::_maybe_failsafe_close(bool proc_ok) {
    if (_failsafe_triggered || _clock.now() - *_degraded_since < AUTO_RECONNECT_WINDOW_S) return;
    const bool proxifyre_spent = !proc_ok && _restart_attempts >= MAX_RESTART_ATTEMPTS;
    const bool tunnel_up = !_tunnel_looks_dropped();
    // A live tunnel leaves nothing to re-dial.
    const bool line_spent = !_cfg.recover_line_fn || _line_recovery_attempts >= MAX_LINE_RECOVERY_ATTEMPTS || tunnel_up;
    if (!line_spent || !(proc_ok || proxifyre_spent)) return;
    if (!_cfg.failsafe_close_fn || _stopping()) return;

    _failsafe_triggered = true;
    logger.error("Auto-reconnect exhausted — invoking FIX 3 fail-safe close (proxifyre_exhausted={} line_exhausted={})",
                 proxifyre_spent, line_spent);
    bool closed = false;
    logger.attempt("failsafe_close_fn raised",
                   [&] { closed = _cfg.failsafe_close_fn(_describe_failure(proc_ok, false), _stop.get_token()); });
    if (closed) {
        logger.warning("Fail-safe close succeeded; protected apps closed");
    } else {
        logger.error("Fail-safe close could not remove all protected apps — kill switch kept ARMED (no leak)");
    }
}

std::string ProxiFyreWatchdog::_describe_failure(bool proc_ok, bool socks_ok) {
    if (!proc_ok && !socks_ok) return "ProxiFyre not running AND SOCKS5 unreachable";
    if (!proc_ok) return "ProxiFyre process not running";
    if (!socks_ok) return "SOCKS5 server unreachable";
    return "unknown";
}

}  // namespace zephyn
