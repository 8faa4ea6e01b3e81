// Probes of the tunnel's SOCKS5 server (RFC 1928, no authentication) over plain TCP. Both answer false on any
// doubt, so that a caller keeps the kill switch armed rather than release it on a server that does not really work.
// Any thread, several at once; `timeout` bounds each step (connect, each send, each receive), and `stop` ends a
// probe at once, answering false.
#pragma once

#include <stop_token>
#include <string>

namespace zephyn {

/// A fixed public IPv4 address that accepts TCP on port 80.
inline constexpr const char* EGRESS_TEST_HOST = "1.1.1.1";

/// A SOCKS5 server answers the greeting.
bool is_socks5_reachable(const std::string& host, int port, double timeout = 2.0, std::stop_token stop = {});

/// It also connects through to the test address.
bool socks5_egress_ok(const std::string& host, int port, double timeout = 4.0,
                      const std::string& test_host = EGRESS_TEST_HOST, int test_port = 80, std::stop_token stop = {});

}  // namespace zephyn
