// How our tunnels, their services and their configuration files are named, and how they are told from others'.
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/log.h"

namespace zephyn {

/// Every line that the tunnel manager logs goes here.
inline constexpr Logger tunnel_log{"core.wireguard_manager"};

/// The most characters that WireGuard for Windows allows in a tunnel's name.
inline constexpr std::size_t LONGEST_TUNNEL_NAME = 32;

/// INTERFACE_PREFIX and the region, each character but an ASCII letter or digit as "_"; "default" for no region.
/// A name that would pass LONGEST_TUNNEL_NAME is cut and ends in "_" and eight hexadecimal digits of the region's
/// digest.
std::string interface_name_for(std::string_view region);

/// Whether the name begins with our prefix or a legacy one, in this letter case.
bool is_our_tunnel(std::string_view interface);

/// "WireGuardTunnel$" and the tunnel's name.
std::string service_name(std::string_view interface);

/// As log lines quote a text: in single quotes, with control characters, quotes and back slashes escaped.
std::string quoted_literal(std::string_view text);

}  // namespace zephyn
