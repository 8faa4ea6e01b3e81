// What tells the controller's roads apart: the three connects and the two switches differ only in where their line
// comes from and in a few words, which are data here. For the controller's own files.
#pragma once

#include <string>

#include "core/connection/app_controller.h"
#include "core/tunnel/tunnel_types.h"
#include "support/log.h"

namespace zephyn {

inline constexpr Logger controller_log{"core.app_controller"};

/// A request to connect: to a pool country, with a private IP's configuration, or to a server kept as a file. What
/// it brings up is the line.
struct AppController::ConnectRequest {
    enum class Kind { pool, private_ip, file };

    Kind kind = Kind::pool;
    TunnelMode mode = TunnelMode::split;
    /// The pool's requested country; a private IP's own.
    std::string country;
    /// A private IP's or a file's region.
    std::string region;
    /// A private IP's configuration.
    std::string conf_text;

    static ConnectRequest pool(std::string country, TunnelMode mode) {
        return {.kind = Kind::pool, .mode = mode, .country = std::move(country)};
    }
    static ConnectRequest private_ip(std::string conf_text, TunnelMode mode, std::string country, std::string region) {
        return {.kind = Kind::private_ip,
                .mode = mode,
                .country = std::move(country),
                .region = std::move(region),
                .conf_text = std::move(conf_text)};
    }
    static ConnectRequest file(std::string region, TunnelMode mode) {
        return {.kind = Kind::file, .mode = mode, .region = std::move(region)};
    }

    /// The entry operation's name, as the log gives it.
    const char* operation() const {
        switch (kind) {
            case Kind::pool: return "connect_via_pool";
            case Kind::private_ip: return "connect_with_conf";
            case Kind::file: break;
        }
        return "connect";
    }
    const char* thread_name() const {
        switch (kind) {
            case Kind::pool: return "AppController-connect-pool";
            case Kind::private_ip: return "AppController-connect-private";
            case Kind::file: break;
        }
        return "AppController-connect";
    }
    const char* unexpected_complaint() const {
        switch (kind) {
            case Kind::pool: return "Unexpected error during pool connect";
            case Kind::private_ip: return "Unexpected error during private connect";
            case Kind::file: break;
        }
        return "Unexpected error during connect";
    }
    const char* sweep_complaint() const {
        return kind == Kind::file ? "Pre-connect cleanup_orphans raised; continuing"
                                  : "Pre-connect cleanup raised; continuing";
    }
    const char* full_mode_note() const {
        return kind == Kind::private_ip ? "Full mode (private IP): ProxiFyre/watchdog not started"
                                        : "Full mode: ProxiFyre/watchdog not started";
    }
    Failure socks5_failure(const std::string& endpoint) const {
        std::string detail = endpoint + " not reachable within 15s";
        if (kind == Kind::file) detail += " (ProxiFyre likely failed to start)";
        return {.reason = FailureReason::socks5_unreachable, .detail = std::move(detail)};
    }
};

/// A switch: to a new slot of a pool country, or to another server kept as a file.
struct AppController::SwitchTarget {
    bool pool = true;
    /// The pool's country code, or the file's region.
    std::string name;

    static SwitchTarget pool_country(std::string country) { return {true, std::move(country)}; }
    static SwitchTarget file(std::string region) { return {false, std::move(region)}; }

    /// The words that the two switches log in the same places.
    const char* word() const { return pool ? "pool switch" : "switch"; }
    const char* reaped() const { return pool ? "Pool switch: reaped " : "Switch: reaped "; }
    const char* reap_complaint() const {
        return pool ? "Pool-switch orphan ProxiFyre kill raised; continuing"
                    : "Switch orphan ProxiFyre kill raised; continuing";
    }
    const char* shield_complaint() const {
        return pool ? "disarm_shield in pool-switch error handler raised"
                    : "disarm_shield in switch error handler raised";
    }
};

/// The line of a pool slot: named by the slot's display name, shown with its country, its SOCKS5 server in the
/// slot's subnet.
inline ServerEntry server_of(const AllocatedSlot& slot) {
    return {slot.display_name(),
            slot.country() + " " + slot.display_name(),
            {},
            derive_socks5_host_from_conf(slot.conf_text())};
}

}  // namespace zephyn
