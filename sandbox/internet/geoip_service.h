// The public geo-IP service at the build's GEOIP_URL + "/json/": the asker's address and where it lies, in the real
// service's shape. The asker is this machine when it asks directly, and the VPN exit through a SOCKS5 server; the exit
// is seen by its IPv6 address unless the request reaches it by an IPv4 address. Any thread.
#pragma once

#include <map>
#include <string>

#include "sandbox/internet/internet.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class GeoIpService {
public:
    enum class Asker { home, exit_ipv6, exit_ipv4 };

    explicit GeoIpService(Internet& internet);

    /// The body given to that asker from now on, which need not be JSON.
    void answer(Asker asker, std::string body);

    /// An answer of the real service's shape.
    static std::string answer_for(const std::string& ip, double latitude, double longitude, const std::string& country,
                                  const std::string& country_code, const std::string& city);

private:
    Guarded<std::map<Asker, std::string>> _answers;
};

}  // namespace zephyn::sandbox
