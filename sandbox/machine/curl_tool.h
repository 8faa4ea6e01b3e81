// The system's "curl.exe", for the options the program uses: -q, -s, -4, --max-time, --socks5-hostname and --socks5,
// and one http or https address; and the user's configuration file, which it reads unless -q comes first. It fetches
// through the simulated internet, writes the body to standard output whatever the status, and fails with curl's own
// exit codes. Any thread.
#pragma once

#include "sandbox/internet/internet.h"
#include "sandbox/machine/machine.h"
#include "sandbox/machine/tunnels.h"

namespace zephyn::sandbox {

/// Where a request enters the simulated internet, so that a service can answer as the real one would for the address
/// it sees. The tool names it in this request header: "direct" from the machine's own address; "tunnel <endpoint host>
/// <family>" while a tunnel takes the machine's traffic of the family (Tunnels::default_route); "proxy <proxy host>
/// <family>" through a SOCKS5 server. The family is "ipv4" or "ipv6": the exit is reached by its IPv6 address unless
/// -4 keeps the request to IPv4, and --socks5-hostname leaves the name to the proxy's side, which prefers IPv6.
inline constexpr const char* EGRESS_HEADER = "Sandbox-Egress";

/// A host under ".invalid" never resolves.
Tool curl_tool(Internet& internet, const Tunnels& tunnels, Machine& machine);

}  // namespace zephyn::sandbox
