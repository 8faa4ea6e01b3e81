// The connection controller's plain values: its state, the server of a line, its events and its snapshot. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// One step reported by the controller: "source" ("controller" or "watchdog"), "kind", "ts" (wall-clock seconds
/// since the epoch), then the kind's fields in order.
struct ControllerEvent {
    std::string source;
    std::string kind;
    double ts = 0.0;
    /// An object.
    Json fields = Json::object();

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
    std::string mode = "split";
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
