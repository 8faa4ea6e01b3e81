// What the WireGuard tools and ping print, read into values. Pure functions of their arguments, for any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tunnel/tunnel_types.h"

namespace zephyn::wireguard {

/// A tunnel's state from "wg show <tunnel> dump": its interface line, then one line per peer, of which the first
/// counts. `now` gives the handshake's age. Leaves `started_at` to the caller.
TunnelStatus parse_wg_dump(const std::string& interface, std::string_view dump, WallTime now);

/// The running tunnel, from "wg show all dump", that has this private key on its interface line or one of these
/// endpoints on a peer line, whichever comes first; an empty key or endpoint matches nothing.
std::optional<std::string> find_conflict(std::string_view all_dump, std::string_view private_key,
                                         const std::vector<std::string>& endpoints);

/// Host .1 of the first IPv4 range that "wg show <tunnel> allowed-ips" lists: where the server answers a ping.
std::optional<std::string> tunnel_gateway(std::string_view allowed_ips);

/// The average round trip of ping's summary, in milliseconds.
std::optional<int> ping_average_ms(std::string_view ping_output);

}  // namespace zephyn::wireguard
