// What the split path's watchdog asks of the controller, on the watchdog's thread: whether the tunnel is alive, a
// re-dial of the same line, and the last resort of closing the protected browsers.
#include "core/connection/roads.h"
#include "support/text.h"

namespace zephyn {

bool AppController::_tunnel_alive(const std::stop_token& stop) {
    try {
        const auto interface = _read([](const Fields& fields) { return fields.active_interface; });
        if (!interface || interface->empty()) return false;
        const std::optional<TunnelStatus> status = _wg.get_status(*interface, stop);
        if (!status || !status->connected || !status->last_handshake_age_s) return false;
        return *status->last_handshake_age_s <= ProxiFyreWatchdog::TUNNEL_STALE_HANDSHAKE_S;
    } catch (const std::exception&) {
        controller_log.exception("_tunnel_alive probe raised; assuming down");
        return false;
    }
}

bool AppController::_recover_line(const std::stop_token& stop) {
    // A re-dial is an operation on the machine like any other: it waits its turn, and a disconnect cancels it, so
    // that it neither overlaps a teardown nor brings a line back after one.
    const EitherStop either{stop, _read([](const Fields& fields) { return fields.line_stop.get_token(); })};
    const std::stop_token token = either.token();
    const auto operation = _operation_lock.acquire(token);
    if (!operation) return false;
    const auto [state, conf_text, stored_region, mode] = _read([](const Fields& fields) {
        return std::tuple{fields.state, fields.active_conf_text, fields.active_region, fields.active_mode};
    });
    if (state == ConnectionState::DISCONNECTED || state == ConnectionState::DISCONNECTING) return false;
    const std::string region = stored_region && !stored_region->empty() ? *stored_region : "VPN";
    if (!conf_text || conf_text->empty()) {
        controller_log.warning("_recover_line: no stored conf to re-dial");
        return false;
    }
    controller_log.warning("Auto-reconnect: re-dialling line '{}'", region);
    controller_log.attempt("recover: wg.disconnect raised; continuing", [&] { _wg.disconnect(); });
    controller_log.attempt("recover: cleanup_orphans raised; continuing", [&] { _wg.cleanup_orphans(token); });
    try {
        _change([](Fields& fields) { fields.active_interface.reset(); });
        WireGuardConfig config;
        config.region = region;
        config.raw_text = *conf_text;
        config.mode = mode;
        const std::string interface = _wg.connect(config, token);
        _change([&](Fields& fields) { fields.active_interface = interface; });
        controller_log.info("Auto-reconnect: tunnel re-dialled on {}", interface);
        return true;
    } catch (const Cancelled&) {
        return false;
    } catch (const std::exception&) {
        controller_log.exception("Auto-reconnect re-dial failed");
        return false;
    }
}

bool AppController::_failsafe_close_line(const std::string& reason, const std::stop_token& stop) {
    try {
        return failsafe_close_protected_apps(reason, stop);
    } catch (const std::exception&) {
        controller_log.exception("failsafe_close_line raised");
        return false;
    }
}

bool AppController::failsafe_close_protected_apps(const std::string& reason, std::stop_token stop) {
    try {
        if (!_ks.is_apps_prearmed()) _ks.prearm_apps(_resolve_app_paths(), stop);
        _ks.arm_apps(stop);
    } catch (const std::exception&) {
        controller_log.exception("Arming app-block before fail-safe close raised; continuing");
    }
    const std::vector<std::string> running = _protected_main_images_running(stop);
    // A watchdog that was stopped meanwhile closes nothing of the user's.
    if (stop.stop_requested()) return false;
    const auto report = [&](EventKind kind, Json fields) {
        _change([](Fields& state) { state.reconnecting = false; });
        _emit(kind, std::move(fields));
    };
    if (running.empty()) {
        report(EventKind::failsafe_close, {{"apps", Json::array()},
                                           {"recovered", false},
                                           {"reason", reason},
                                           {"message", "Ligacao perdida e nao foi possivel reconectar."}});
        return true;
    }
    _emit(EventKind::connection_failed_closing_apps,
          {{"apps", running},
           {"reason", reason},
           {"message",
            "Ligacao VPN perdida — a fechar apps protegidas para evitar fuga do IP. Reconecte para continuar."}});
    const std::vector<std::string> survivors = _processes.close_protected_apps(running, 4.0, 1.5, stop);
    // A close cut short by the user's own disconnect has nothing to report: what it did not close is no failure.
    if (stop.stop_requested()) return false;
    if (!survivors.empty()) {
        controller_log.error(
            "Fail-safe close: protected app(s) still running ({}); kill switch kept ARMED to avoid a home-IP leak",
            quoted_list(survivors));
        report(EventKind::failsafe_close_failed,
               {{"reason",
                 "could not close protected app(s): " + quoted_list(survivors) + " (kept protected to avoid IP leak)"},
                {"apps", survivors}});
        return false;
    }
    report(EventKind::failsafe_close, {{"apps", running},
                                       {"recovered", false},
                                       {"reason", reason},
                                       {"message", "Apps protegidas fechadas. Reconecte para continuar."}});
    return true;
}

}  // namespace zephyn
