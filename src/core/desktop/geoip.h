// Where the internet sees this machine: the public IP address and its position, from a public geo-IP service asked
// through the system's curl, directly or through a SOCKS5 server (which gives the VPN exit). No state; any thread but
// the UI thread, any number at once.
#pragma once

#include <optional>
#include <string>

#include "support/process.h"

namespace zephyn {

struct GeoIpResult {
    std::string ip;
    double latitude = 0;
    double longitude = 0;
    std::string country;
    /// In capitals.
    std::string country_code;
    std::string city;
};

/// curl's own limit on the transfer, in seconds; the child is ended 2 s after it.
inline constexpr int GEOIP_TIMEOUT_S = 6;

/// The service's address, from the build's settings.
std::string geoip_address();

/// `socks5_proxy` is "host:port"; none or empty asks directly. Through a proxy, an IPv6 answer is asked again with
/// the name resolved here, so that the exit is seen by its IPv4 address when it has one. Nothing on any failure;
/// never throws. Blocks for at most two attempts of `timeout_s` + 2 seconds.
std::optional<GeoIpResult> lookup_ip(ProcessRunner& runner, const std::optional<std::string>& socks5_proxy = {},
                                     int timeout_s = GEOIP_TIMEOUT_S);

}  // namespace zephyn
