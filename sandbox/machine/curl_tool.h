// The system's "curl.exe", for the options the program uses: -s, -4, --max-time, --socks5-hostname and --socks5, and
// one http or https address. It fetches through the simulated internet, writes the body to standard output whatever
// the status, and fails with curl's own exit codes. Any thread.
#pragma once

#include "sandbox/internet/internet.h"
#include "sandbox/machine/machine.h"

namespace zephyn::sandbox {

/// Where a request enters the simulated internet, so that a service can answer as the real one would for the address
/// it sees. The tool names it in this request header: "direct", "proxy-resolved" (--socks5-hostname: the proxy's side
/// looks the name up) or "proxy-ipv4" (-4 with --socks5: an IPv4 address is resolved here).
inline constexpr const char* EGRESS_HEADER = "Sandbox-Egress";

/// A host under ".invalid" never resolves.
Tool curl_tool(Internet& internet);

}  // namespace zephyn::sandbox
