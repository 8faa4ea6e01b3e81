// The tunnel manager's records, modes, errors and limits, which the connection controller shares. Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "config/tunnel_mode.h"
#include "support/clock.h"

namespace zephyn {

/// Begins every tunnel, service and configuration file that we make, so that the user's own tunnels are never touched.
inline constexpr std::string_view INTERFACE_PREFIX = "Zephyn_";
/// What the earlier ids named theirs; still our own, so that they are cleaned up.
inline constexpr std::array<std::string_view, LEGACY_APP_IDS.size()> LEGACY_INTERFACE_PREFIXES{"Trelvik_"};

static_assert(INTERFACE_PREFIX.substr(0, APP_ID.size()) == APP_ID && INTERFACE_PREFIX.size() == APP_ID.size() + 1);
static_assert(LEGACY_INTERFACE_PREFIXES[0].substr(0, LEGACY_APP_IDS[0].size()) == LEGACY_APP_IDS[0]);

inline constexpr std::chrono::seconds INSTALL_TIMEOUT_S{15};
inline constexpr std::chrono::seconds UNINSTALL_TIMEOUT_S{10};
/// "wireguard.exe /uninstalltunnelservice" only asks for the removal; the service goes some time later.
inline constexpr std::chrono::milliseconds SERVICE_GONE_TIMEOUT_S{5000};
inline constexpr std::chrono::milliseconds SERVICE_GONE_POLL_S{200};
inline constexpr std::chrono::seconds TUNNEL_UP_TIMEOUT_S{12};
inline constexpr std::chrono::milliseconds TUNNEL_UP_POLL_S{500};

/// Larger than any real configuration (those are under 2 KiB); a larger text is refused before any work on it.
inline constexpr std::size_t MAX_CONFIG_BYTES = 64 * 1024;

/// The DNS servers of a configuration that is rendered from its fields.
inline constexpr std::string_view DEFAULT_DNS = "1.1.1.1, 9.9.9.9";

/// One tunnel's live state, as wg.exe reports it.
struct TunnelStatus {
    /// The tunnel's name. (The Windows headers define `interface` as a macro.)
    std::string interface_name;
    /// Whether a handshake with the peer has taken place.
    bool connected = false;
    /// As wg.exe prints it: address and port.
    std::optional<std::string> peer_endpoint;
    /// None before the first handshake.
    std::optional<double> last_handshake_age_s;
    std::int64_t tx_bytes = 0;
    std::int64_t rx_bytes = 0;
    /// When the manager brought it up; only in the status of the manager's own tunnel.
    std::optional<WallTime> started_at;

    bool operator==(const TunnelStatus&) const = default;
};

/// What a tunnel's configuration file is made of: a complete text, or the fields to render one from.
struct WireGuardConfig {
    /// Names the tunnel.
    std::string region;
    /// Used whenever it is not empty; otherwise the text is rendered from the fields below.
    std::string raw_text;
    std::string private_key;
    std::string address;
    std::string server_endpoint;
    std::string server_public_key;
    /// Written only when not empty.
    std::string preshared_key;
    /// Written only when not empty.
    std::string dns{DEFAULT_DNS};
    /// Written only when not 0.
    int mtu = 0;
    /// Applied to the text in either case.
    TunnelMode mode = TunnelMode::split;
    int persistent_keepalive = 25;
};

/// Every failure that the manager detects itself; raised as such for a configuration that cannot be rendered.
struct WireGuardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// wireguard.exe or wg.exe is not where it was looked for.
struct WireGuardNotInstalled : WireGuardError {
    using WireGuardError::WireGuardError;
};

/// The install was refused or failed, another tunnel uses the same key or server, or no service was made.
struct TunnelInstallFailed : WireGuardError {
    using WireGuardError::WireGuardError;
};

/// The service was installed, but no handshake came in time.
struct TunnelDidNotComeUp : WireGuardError {
    using WireGuardError::WireGuardError;
};

}  // namespace zephyn
