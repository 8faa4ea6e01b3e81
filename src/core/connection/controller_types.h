// The connection controller's plain values: its state, the server of a line, its events, the reasons of a failed
// connect and its snapshot. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/tunnel_mode.h"
#include "core/backend/errors.h"
#include "support/json.h"

namespace zephyn {

enum class ConnectionState { DISCONNECTED, CONNECTING, CONNECTED, DEGRADED, DISCONNECTING, SWITCHING };

/// What events and snapshots carry: "disconnected", "connecting", …
std::string_view state_value(ConnectionState state);
/// What log lines print: "ConnectionState.DISCONNECTED".
std::string state_name(ConnectionState state);

/// The SOCKS5 server of a line whose configuration names no IPv4 address.
inline constexpr std::string_view DEFAULT_SOCKS5_HOST = "10.66.66.1";
inline constexpr int DEFAULT_SOCKS5_PORT = 1080;

/// One row in the catalogue of servers we can offer the user.
struct ServerEntry {
    /// The line's name, which also names its tunnel: a pool slot's display name, a private IP's region, a file's stem.
    std::string region;
    /// For people: for a pool slot the country, a blank and the slot's display name.
    std::string display_name;
    /// The configuration file of a server kept as a file; empty for pool slots and private IPs.
    std::filesystem::path config_path;
    std::string socks5_host{DEFAULT_SOCKS5_HOST};
    int socks5_port = DEFAULT_SOCKS5_PORT;

    /// "10.66.66.1:1080"
    std::string socks5_endpoint() const { return socks5_host + ":" + std::to_string(socks5_port); }

    bool operator==(const ServerEntry&) const = default;
};

/// Host ".1" of the first IPv4 address of the configuration's Address, where the line's SOCKS5 server listens;
/// DEFAULT_SOCKS5_HOST when there is none.
std::string derive_socks5_host_from_conf(std::string_view conf_text);

/// One entry per "*.conf" file directly in the folder (any case), by path ignoring case: the file's stem as region
/// and display name, the default SOCKS5 endpoint. Empty when the folder is missing. Reads no file's contents.
std::vector<ServerEntry> available_servers(const std::filesystem::path& wg_configs_dir);

/// Who reported an event: the controller itself, or the split path's watchdog, whose events it passes on.
enum class EventSource { controller, watchdog };

/// Its name in the log and in the event record: "controller", "watchdog".
std::string_view source_text(EventSource source);

/// What an event tells. The controller's own come first, then the watchdog's, which it passes on as they are.
enum class EventKind {
    ignored,
    connect_step,
    slot_allocated,
    connected,
    connect_failed,
    switch_step,
    switch_failed,
    switched,
    disconnect_step,
    slot_released,
    disconnected,
    startup_cleanup,
    watchdog_started,
    block_released,
    failsafe_close,
    failsafe_close_failed,
    connection_failed_closing_apps,
    // The watchdog's.
    started,
    healthy,
    stopped,
    connection_lost,
    proxifyre_restarted,
    proxifyre_restart_failed,
    connection_restored,
    recovering,
    recovery_failed,
    reconnecting,
};

/// Its name in the log and in the event record: "connect_failed", "connection_lost", …
std::string_view kind_text(EventKind kind);

enum class WatchdogEventKind;
/// The kind under which the controller passes a watchdog's event on, with the same name.
EventKind passed_on(WatchdogEventKind kind);

/// Why a connect failed.
enum class FailureReason {
    /// The backend refused the slot; the failure's refusal says why.
    refused,
    /// No configuration file of the region.
    server_not_found,
    config_unreadable,
    /// The tunnel did not come up.
    tunnel_failed,
    /// The split path's SOCKS5 server did not answer through the tunnel.
    socks5_unreachable,
    unexpected,
};

struct Failure {
    FailureReason reason = FailureReason::unexpected;
    /// For `refused`.
    Refusal refusal = Refusal::other;
    /// What the text adds to the reason: the least version of an "update_required" refusal, the backend's words
    /// for the others, the region, the path and its error, the endpoint and its wait, the error's own words.
    std::string detail;

    bool operator==(const Failure&) const = default;
};

/// The failure as the log and the event's "reason" give it: "quota_exceeded: …", "update_required: min=…",
/// "SOCKS5 endpoint … not reachable within 15s", "WireGuard failed: …", …
std::string failure_text(const Failure& failure);

/// One step reported by the controller: "source", "kind", "ts" (wall-clock seconds since the epoch), then the kind's
/// fields in order.
struct ControllerEvent {
    EventSource source = EventSource::controller;
    EventKind kind = EventKind::ignored;
    double ts = 0.0;
    /// An object.
    Json fields = Json::object();
    /// A "connect_failed" event's reason, whose text is its field "reason".
    std::optional<Failure> failure{};

    /// A field, or null.
    const Json& operator[](std::string_view key) const { return member(fields, key); }
    /// {"source": …, "kind": …, "ts": …, fields…}
    Json to_json() const;
};

/// The live tunnel's counters, as the snapshot carries them.
struct TunnelSnapshot {
    bool connected = false;
    std::optional<std::string> endpoint;
    std::int64_t rx_bytes = 0;
    std::int64_t tx_bytes = 0;
    std::optional<double> handshake_age_s;

    bool operator==(const TunnelSnapshot&) const = default;
};

/// The connection at a glance.
struct ControllerSnapshot {
    ConnectionState state = ConnectionState::DISCONNECTED;
    /// The server's region.
    std::optional<std::string> server;
    /// Only from a held pool slot.
    std::optional<std::string> country;
    std::optional<std::string> interface_name;
    /// "host:port" of the server.
    std::optional<std::string> socks5_proxy;
    TunnelMode mode = TunnelMode::split;
    bool reconnecting = false;
    /// Only the interface-bound block counts, which no flow engages.
    bool kill_switch_active = false;
    bool watchdog_running = false;
    TunnelSnapshot tunnel;

    /// With the keys "state", "server", "country", "interface", "socks5_proxy", "mode", "reconnecting",
    /// "kill_switch_active", "watchdog_running" and "tunnel".
    Json to_json() const;
};

}  // namespace zephyn
