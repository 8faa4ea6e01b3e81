// When the watchdog blocks and releases: the start-up block, arming on a failed path, disarming on a working one
// unless a switch holds the block, the rules made ahead of time, and the hardening beside the first passes. Every
// decision to arm or disarm is taken under `_arming` and only while the watchdog has not been stopped.
#include "core/split/proxifyre_watchdog.h"
#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.proxifyre_manager"};

}  // namespace

bool ProxiFyreWatchdog::_has_programs_to_block() const {
    return _cfg.mode == TunnelMode::full || !_cfg.split_app_paths.value_or(std::vector<std::string>{}).empty();
}

void ProxiFyreWatchdog::_arm_at_start() {
    const std::vector<std::string> paths = _cfg.split_app_paths.value_or(std::vector<std::string>{});
    const std::stop_token stop = _stop.get_token();
    const auto arming = _arming.acquire(stop);
    if (!arming || _stopping()) return;
    if (_cfg.mode != TunnelMode::split || paths.empty()) {
        _prearm_kill_switch();
        return;
    }
    // The browsers carry the traffic that shows, so they are cut off first, in one call of their own.
    const std::vector<std::string> browsers = ProcessControl::main_browser_paths(paths);
    bool armed_now = !browsers.empty() && _ks.arm_apps_immediate(browsers, stop).ok;
    _prearm_incomplete = true;
    logger.attempt("Startup full prearm_apps raised; continuing", [&] { _prearm_incomplete = !_prearm_set(stop); });
    if (!armed_now) armed_now = _arm_locked();
    // The gate holds even when the arm failed: each of its passes arms again until the path first works.
    _initial_arming = true;
    if (armed_now || _ks.is_apps_blocked()) {
        logger.info("Startup ARM (split no-leak gate): apps blocked until healthy");
    } else {
        logger.warning("Startup ARM failed; the start-up gate arms again at each pass until the path works");
    }
    if (!_stopping()) {
        _harden_thread = start_thread("KSHarden", [self = shared_from_this()] { self->_harden_in_background(); });
    }
}

bool ProxiFyreWatchdog::_prearm_set(const std::stop_token& stop) {
    const KillSwitchResult result = _ks.prearm_apps(_cfg.split_app_paths.value_or(std::vector<std::string>{}), stop);
    return result.ok && !result.message.ends_with("PARTIAL");
}

void ProxiFyreWatchdog::_complete_start_block() {
    if (!_prearm_incomplete && _ks.is_apps_blocked()) return;
    const auto arming = _arming.acquire(_stop.get_token());
    if (!arming || _stopping()) return;
    // Armed already, the pre-arm only adds the missing rules, switched on.
    if (_prearm_incomplete) {
        logger.attempt("Startup block completion raised",
                       [&] { _prearm_incomplete = !_prearm_set(_stop.get_token()); });
    }
    if (!_ks.is_apps_blocked()) _arm_locked();
}

bool ProxiFyreWatchdog::_arm() {
    const auto arming = _arming.acquire(_stop.get_token());
    if (!arming || _stopping()) return false;
    return _arm_locked();
}

bool ProxiFyreWatchdog::_arm_locked() {
    const std::stop_token stop = _stop.get_token();
    const auto arm = [&] { return _cfg.mode == TunnelMode::full ? _ks.arm_full(stop) : _ks.arm_apps(stop); };
    KillSwitchResult result = arm();
    if (!result.ok) {
        logger.warning("ARM failed ({}) — re-creating rules via prearm and retrying once", result.message);
        try {
            _prearm_kill_switch();
            result = arm();
        } catch (const std::exception&) {
            logger.exception("Re-prearm during arm retry raised");
        }
    }
    if (!result.ok) logger.error("CRITICAL: failed to ARM kill switch: {}", result.message);
    return result.ok;
}

bool ProxiFyreWatchdog::_disarm() {
    const auto arming = _arming.acquire(_stop.get_token());
    if (!arming || _stopping()) return false;
    return _disarm_locked(_stop.get_token());
}

bool ProxiFyreWatchdog::_disarm_locked(std::stop_token stop) {
    if (_held) {
        // The switch that holds the block releases it, or hands it back at its end.
        logger.debug("Kill switch kept armed: a switch holds the programs' block");
        _release_pending = true;
        return false;
    }
    const KillSwitchResult result = _cfg.mode == TunnelMode::full ? _ks.disarm_full(stop) : _ks.disarm_apps(stop);
    if (!result.ok) {
        logger.error("Failed to DISARM kill switch: {}", result.message);
        // A working path stays blocked no longer than the next pass that finds it working.
        _release_pending = true;
    }
    return result.ok;
}

void ProxiFyreWatchdog::_prearm_kill_switch() {
    const std::stop_token stop = _stop.get_token();
    logger.attempt("IPv6 kill failed; native IPv6 may leak the real ISP",
                   [&] { logger.info("IPv6 internet kill: {}", _ks.block_ipv6(std::nullopt, stop).message); });
    logger.attempt("Pre-arm failed; arming will fall back to cold create", [&] {
        if (_cfg.mode == TunnelMode::full) {
            logger.info("Pre-armed full-mode kill switch: {}", _ks.prearm_full(std::nullopt, stop).message);
            return;
        }
        const std::vector<std::string> paths = _cfg.split_app_paths.value_or(std::vector<std::string>{});
        if (paths.empty()) {
            logger.warning("Split mode but no app paths to protect — kill switch will have nothing to block!");
            return;
        }
        logger.info("Pre-armed split-mode kill switch: {}", _ks.prearm_apps(paths, stop).message);
        logger.attempt("QUIC clamp failed; Edge may use HTTP/3 and leak",
                       [&] { logger.info("QUIC clamp (split): {}", _ks.block_quic(paths, stop).message); });
        logger.attempt("Shield pre-arm failed; switch will prearm on demand", [&] {
            logger.info("Pre-armed split transition shield: {}", _ks.prearm_shield(std::nullopt, stop).message);
        });
    });
}

void ProxiFyreWatchdog::_harden_in_background() {
    const std::vector<std::string> paths = _cfg.split_app_paths.value_or(std::vector<std::string>{});
    const std::stop_token stop = _stop.get_token();
    // A stop releases the kill switch after this thread has ended, so each piece looks at the flag first.
    if (_stopping()) return;
    logger.attempt("IPv6 kill failed; native IPv6 may leak the real ISP",
                   [&] { logger.info("IPv6 internet kill: {}", _ks.block_ipv6(std::nullopt, stop).message); });
    if (_stopping()) return;
    if (!paths.empty()) {
        logger.attempt("QUIC clamp failed; Edge may use HTTP/3 and leak",
                       [&] { logger.info("QUIC clamp (split): {}", _ks.block_quic(paths, stop).message); });
    }
    if (_stopping()) return;
    logger.attempt("Shield pre-arm failed; switch will prearm on demand", [&] {
        logger.info("Pre-armed split transition shield: {}", _ks.prearm_shield(std::nullopt, stop).message);
    });
}

}  // namespace zephyn
