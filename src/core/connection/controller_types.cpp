#include "core/connection/controller_types.h"

#include <algorithm>
#include <array>
#include <system_error>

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
    event["source"] = source;
    event["kind"] = kind;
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
    snapshot["mode"] = mode;
    snapshot["reconnecting"] = reconnecting;
    snapshot["kill_switch_active"] = kill_switch_active;
    snapshot["watchdog_running"] = watchdog_running;
    snapshot["tunnel"] = std::move(tunnel_json);
    return snapshot;
}

}  // namespace zephyn
