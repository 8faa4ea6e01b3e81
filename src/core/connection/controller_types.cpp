#include "core/connection/controller_types.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/split/proxifyre_watchdog.h"
#include "core/tunnel/config_text.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {
namespace {

struct StateNames {
    std::string_view value;
    std::string_view member;
};

constexpr std::array<StateNames, 6> STATES{{
    {"disconnected", "DISCONNECTED"},
    {"connecting", "CONNECTING"},
    {"connected", "CONNECTED"},
    {"degraded", "DEGRADED"},
    {"disconnecting", "DISCONNECTING"},
    {"switching", "SWITCHING"},
}};

const StateNames& names_of(ConnectionState state) {
    return STATES.at(static_cast<std::size_t>(state));
}

template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string_view state_value(ConnectionState state) {
    return names_of(state).value;
}

std::string state_name(ConnectionState state) {
    return "ConnectionState." + std::string{names_of(state).member};
}

std::string_view source_text(EventSource source) {
    switch (source) {
        case EventSource::controller: return "controller";
        case EventSource::watchdog: return "watchdog";
    }
    return "?";
}

std::string_view kind_text(EventKind kind) {
    switch (kind) {
        case EventKind::ignored: return "ignored";
        case EventKind::connect_step: return "connect_step";
        case EventKind::slot_allocated: return "slot_allocated";
        case EventKind::connected: return "connected";
        case EventKind::connect_failed: return "connect_failed";
        case EventKind::switch_step: return "switch_step";
        case EventKind::switch_failed: return "switch_failed";
        case EventKind::switched: return "switched";
        case EventKind::disconnect_step: return "disconnect_step";
        case EventKind::slot_released: return "slot_released";
        case EventKind::disconnected: return "disconnected";
        case EventKind::startup_cleanup: return "startup_cleanup";
        case EventKind::watchdog_started: return "watchdog_started";
        case EventKind::block_released: return "block_released";
        case EventKind::failsafe_close: return "failsafe_close";
        case EventKind::failsafe_close_failed: return "failsafe_close_failed";
        case EventKind::connection_failed_closing_apps: return "connection_failed_closing_apps";
        case EventKind::started: return watchdog_kind_text(WatchdogEventKind::started);
        case EventKind::healthy: return watchdog_kind_text(WatchdogEventKind::healthy);
        case EventKind::stopped: return watchdog_kind_text(WatchdogEventKind::stopped);
        case EventKind::connection_lost: return watchdog_kind_text(WatchdogEventKind::connection_lost);
        case EventKind::proxifyre_restarted: return watchdog_kind_text(WatchdogEventKind::proxifyre_restarted);
        case EventKind::proxifyre_restart_failed:
            return watchdog_kind_text(WatchdogEventKind::proxifyre_restart_failed);
        case EventKind::connection_restored: return watchdog_kind_text(WatchdogEventKind::connection_restored);
        case EventKind::recovering: return watchdog_kind_text(WatchdogEventKind::recovering);
        case EventKind::recovery_failed: return watchdog_kind_text(WatchdogEventKind::recovery_failed);
        case EventKind::reconnecting: return watchdog_kind_text(WatchdogEventKind::reconnecting);
    }
    return "?";
}

EventKind passed_on(WatchdogEventKind kind) {
    switch (kind) {
        case WatchdogEventKind::started: return EventKind::started;
        case WatchdogEventKind::healthy: return EventKind::healthy;
        case WatchdogEventKind::stopped: return EventKind::stopped;
        case WatchdogEventKind::connection_lost: return EventKind::connection_lost;
        case WatchdogEventKind::proxifyre_restarted: return EventKind::proxifyre_restarted;
        case WatchdogEventKind::proxifyre_restart_failed: return EventKind::proxifyre_restart_failed;
        case WatchdogEventKind::connection_restored: return EventKind::connection_restored;
        case WatchdogEventKind::recovering: return EventKind::recovering;
        case WatchdogEventKind::recovery_failed: return EventKind::recovery_failed;
        case WatchdogEventKind::reconnecting: return EventKind::reconnecting;
    }
    return EventKind::ignored;
}

namespace {

/// The failure's words, "{}" standing for its detail.
std::string_view failure_pattern(const Failure& failure) {
    switch (failure.reason) {
        case FailureReason::refused: return refusal_words(failure.refusal);
        case FailureReason::server_not_found: return "Server '{}' not found";
        case FailureReason::config_unreadable: return "Cannot read {}";
        case FailureReason::tunnel_failed: return "WireGuard failed: {}";
        case FailureReason::socks5_unreachable: return "SOCKS5 endpoint {}";
        case FailureReason::unexpected: return "Unexpected error: {}";
    }
    return "{}";
}

}  // namespace

std::string failure_text(const Failure& failure) {
    return fmt::format(fmt::runtime(failure_pattern(failure)), failure.detail);
}

std::string derive_socks5_host_from_conf(std::string_view conf_text) {
    const std::optional<std::string> address = wireguard::extract_field(conf_text, "Address");
    if (!address) return std::string{DEFAULT_SOCKS5_HOST};
    for (const std::string& entry : split(*address, ",")) {
        const std::string ip = trim(entry);
        const std::string host = ip.substr(0, ip.find('/'));
        if (!contains(host, ".")) continue;  // IPv6
        const std::vector<std::string> pieces = split(host, ".");
        if (pieces.size() == 4) return pieces[0] + "." + pieces[1] + "." + pieces[2] + ".1";
    }
    return std::string{DEFAULT_SOCKS5_HOST};
}

std::vector<ServerEntry> available_servers(const std::filesystem::path& wg_configs_dir) {
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator{wg_configs_dir, error};
         !error && it != std::filesystem::directory_iterator{}; it.increment(error)) {
        std::error_code kind_error;
        const std::string name = path_text(it->path().filename());
        if (to_lower(name).ends_with(".conf") && !it->is_directory(kind_error)) {
            found.emplace_back(to_lower(path_text(it->path())), it->path());
        }
    }
    std::ranges::sort(found);

    std::vector<ServerEntry> servers;
    servers.reserve(found.size());
    for (const auto& [key, path] : found) {
        const std::string name = path_text(path.filename());
        const std::string stem = name.substr(0, name.size() - std::string_view{".conf"}.size());
        servers.push_back({.region = stem, .display_name = stem, .config_path = path});
    }
    return servers;
}

Json ControllerEvent::to_json() const {
    Json event = Json::object();
    event["source"] = std::string{source_text(source)};
    event["kind"] = std::string{kind_text(kind)};
    event["ts"] = ts;
    // A field named like one of the three replaces its value where it stands.
    for (const auto& [key, value] : fields.items()) event[key] = value;
    return event;
}

Json ControllerSnapshot::to_json() const {
    Json tunnel_json = Json::object();
    tunnel_json["connected"] = tunnel.connected;
    tunnel_json["endpoint"] = or_null(tunnel.endpoint);
    tunnel_json["rx_bytes"] = tunnel.rx_bytes;
    tunnel_json["tx_bytes"] = tunnel.tx_bytes;
    tunnel_json["handshake_age_s"] = or_null(tunnel.handshake_age_s);

    Json snapshot = Json::object();
    snapshot["state"] = std::string{state_value(state)};
    snapshot["server"] = or_null(server);
    snapshot["country"] = or_null(country);
    snapshot["interface"] = or_null(interface_name);
    snapshot["socks5_proxy"] = or_null(socks5_proxy);
    snapshot["mode"] = std::string{mode_text(mode)};
    snapshot["reconnecting"] = reconnecting;
    snapshot["kill_switch_active"] = kill_switch_active;
    snapshot["watchdog_running"] = watchdog_running;
    snapshot["tunnel"] = std::move(tunnel_json);
    return snapshot;
}

}  // namespace zephyn
