// A peer's Endpoint value as "wg show" prints the endpoint that it names. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zephyn::wireguard {

/// Each "address:port" ("[address]:port" for IPv6, in its shortest form) that WireGuard may have made of the value:
/// its address, or every address that its host name resolves to. Empty for what is no endpoint and for a name that
/// does not resolve. Waits for the system's resolver when the host is a name.
std::vector<std::string> resolved_endpoints(std::string_view endpoint);

}  // namespace zephyn::wireguard
