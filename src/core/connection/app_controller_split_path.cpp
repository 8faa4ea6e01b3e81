// The split path of a line: the watchdog's start, the SOCKS5 health gate, the early block of the main browsers, the
// full-mode IPv6 block, and which programs the kill switch guards.
#include <set>

#include "core/connection/proxifyre_config.h"
#include "core/connection/roads.h"
#include "core/firewall/socks5.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {

void AppController::_start_watchdog(const ServerEntry& server, const std::string& interface, std::stop_token stop) {
    if (_read([](const Fields& fields) { return fields.watchdog != nullptr; })) {
        controller_log.warning(
            "_start_watchdog: a previous watchdog was still set — stopping it before starting a new one (zombie "
            "guard).");
        controller_log.attempt("Zombie-guard watchdog stop raised; continuing", [&] { _stop_watchdog(5s, false); });
    }

    // The rules take effect only while the firewall enforces: the one check that must come before the arming.
    const int enforcing = ensure_firewall_for_split(_ks, stop);
    start_thread("SplitPreflight", [self = shared_from_this(), server, enforcing] {
        self->_readiness.run(server, enforcing, self->_proxifyre_exe);
    });

    const std::vector<std::string> paths = _resolve_app_paths();
    if (paths.empty()) {
        controller_log.warning(
            "No .exe paths resolved for kill switch — split-mode protection will have nothing to block.");
    }

    // The hooks hold the controller weakly: the watchdog is the controller's, not the other way round.
    const std::weak_ptr<AppController> owner = weak_from_this();
    WatchdogConfig config{
        .wg_adapter = interface,
        .socks5_host = server.socks5_host,
        .socks5_port = server.socks5_port,
        .proxifyre_exe = _proxifyre_exe,
        .proxifyre_workdir = path_text(_proxifyre_workdir),
        .mode = TunnelMode::split,
        .split_app_paths = paths,
        .tunnel_alive_fn =
            [owner](std::stop_token hook_stop) {
                const auto self = owner.lock();
                return self && self->_tunnel_alive(hook_stop);
            },
        .recover_line_fn =
            [owner](std::stop_token hook_stop) {
                const auto self = owner.lock();
                return self && self->_recover_line(hook_stop);
            },
        .failsafe_close_fn =
            [owner](const std::string& reason, std::stop_token hook_stop) {
                const auto self = owner.lock();
                return self && self->_failsafe_close_line(reason, hook_stop);
            },
    };

    // The watchdog's arming never runs beside the early block.
    _await_preblock(8s);
    throw_if_stopped(stop);
    const auto watchdog = std::make_shared<ProxiFyreWatchdog>(std::move(config), _ks, _runner, _clock);
    _change([&](Fields& fields) { fields.watchdog = watchdog; });
    watchdog->start();
    _emit(EventKind::watchdog_started,
          {{"interface", interface}, {"protected_exes", static_cast<std::int64_t>(paths.size())}});
}

bool AppController::_wait_for_socks5_healthy(const std::string& host, int port, Duration timeout,
                                             const std::stop_token& stop) {
    const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; });
    const Instant deadline = _clock.now() + timeout;
    while (_clock.now() < deadline) {
        // The SOCKS5 server answering is not enough: the programs reach it only through a running ProxiFyre, which
        // the watchdog has seen, with its start-up block lifted.
        if (socks5_egress_ok(host, port, 2.0, EGRESS_TEST_HOST, 80, stop) && (!watchdog || watchdog->path_working())) {
            return true;
        }
        throw_if_stopped(stop);
        _clock.sleep(300ms, stop);
    }
    throw_if_stopped(stop);
    return false;
}

void AppController::_engage_ipv6_kill_full(const std::stop_token& stop) {
    try {
        const KillSwitchResult result = _ks.block_ipv6(std::nullopt, stop);
        controller_log.info("IPv6 internet kill (full): {}", result.message);
    } catch (const std::exception&) {
        controller_log.exception("IPv6 kill (full) failed; native IPv6 may leak the real ISP");
    }
}

void AppController::_start_preblock_thread(const std::stop_token& stop) {
    _preblock_stop = std::stop_source{};
    _preblock_thread =
        start_thread("PreblockSplit", [self = shared_from_this(), stop, given_up = _preblock_stop.get_token()] {
            const EitherStop either{stop, given_up};
            try {
                self->_preblock_split_apps(either.token());
            } catch (const std::exception&) {
                controller_log.exception("BLOCK-FIRST preblock thread raised; watchdog will arm");
            }
        });
}

void AppController::_preblock_split_apps(const std::stop_token& stop) {
    if (_read([](const Fields& fields) { return fields.active_split_apps.empty(); })) return;
    ensure_firewall_for_split(_ks, stop);
    const std::vector<std::string> paths = _resolve_app_paths();
    if (paths.empty()) return;
    const std::vector<std::string> browsers = ProcessControl::main_browser_paths(paths);
    if (browsers.empty()) {
        controller_log.info(
            "BLOCK-FIRST: no main browser exe in split set — the watchdog will arm the full set at its usual point");
        return;
    }
    // Once the watchdog arms, or a roll-back has begun, the early block has been given up and adds nothing.
    if (stop.stop_requested()) return;
    const KillSwitchResult result = _ks.arm_apps_immediate(browsers, stop);
    controller_log.warning("BLOCK-FIRST preblock: {}", result.message);
}

void AppController::_await_preblock(Duration timeout) {
    if (!_preblock_thread.is_alive()) return;
    if (_preblock_thread.join(_clock, timeout)) return;
    _preblock_stop.request_stop();
    _preblock_thread.join(_clock);
}

std::vector<std::string> AppController::_resolve_app_paths() const {
    return _resolver.resolve_app_paths(_read([](const Fields& fields) { return fields.active_split_apps; }));
}

std::vector<std::string> AppController::_protected_main_images_running(const std::stop_token& stop) {
    const auto [mode, apps] = _read([](const Fields& fields) {
        return std::pair{fields.active_mode, fields.active_split_apps};
    });
    if (mode != TunnelMode::split || apps.empty()) return {};

    std::set<std::string> own;
    try {
        for (const std::string& path : _ks.self_exempt_programs()) own.insert(to_lower(windows_path::file_name(path)));
    } catch (const std::exception&) {
    }
    std::set<std::string> candidates;
    try {
        for (const std::string& path : _resolver.resolve_app_paths(apps)) {
            const std::string image = to_lower(windows_path::file_name(path));
            if (is_main_browser(image) && !own.contains(image)) candidates.insert(image);
        }
    } catch (const std::exception&) {
        controller_log.exception("Resolving protected images for STOP raised");
        return {};
    }
    std::vector<std::string> running;
    for (const std::string& image : candidates) {
        if (_processes.is_image_running(image, stop)) running.push_back(image);
    }
    return running;
}

void AppController::_remember_active_line(const std::string& conf_text, const std::string& region) {
    _change([&](Fields& fields) {
        fields.active_conf_text = conf_text;
        fields.active_region = region;
    });
}

}  // namespace zephyn
