// The WireGuard configuration text that a tunnel is installed from: rendered from its fields, read, and fitted to a
// mode. Pure functions of their arguments, for any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tunnel/tunnel_types.h"

namespace zephyn::wireguard {

/// Throws WireGuardError naming the fields that are missing.
std::string render_config(const WireGuardConfig& c);

/// The value of the first line "name = value" with a value, in any section and letter case; none without one.
std::optional<std::string> extract_field(std::string_view config_text, std::string_view field_name);

/// Adds "PersistentKeepalive = 25" to the first [Peer] unless some line sets a keep-alive already. Without one,
/// a split tunnel carries no traffic until a program uses it, so the first handshake would not come.
std::string inject_keepalive_if_missing(std::string_view config_text);

/// Makes the first [Peer]'s AllowedIPs what the mode needs, and only that: whatever the text carried is replaced.
std::string rewrite_allowed_ips_for_mode(std::string_view config_text, TunnelMode mode);

/// The /24 of the first IPv4 address of an Address value; "10.0.0.0/8" when it has none.
std::string derive_split_subnet(std::string_view interface_address);

/// The well-formed IPv4 addresses of a DNS value, in its order.
std::vector<std::string> parse_dns_ipv4(std::string_view dns_field);

/// What connect installs: the raw text or the rendered one, with a keep-alive and the mode's AllowedIPs.
std::string prepare_config_text(const WireGuardConfig& config);

}  // namespace zephyn::wireguard
