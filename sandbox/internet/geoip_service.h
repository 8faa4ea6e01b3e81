// The public geo-IP service at the build's GEOIP_URL + "/json/": the asker's address and where it lies, in the real
// service's shape. The asker is this machine when it asks directly; the exit of the backend's server when it asks
// through that server's SOCKS5 server, or directly while a tunnel to that server takes the machine's traffic. The exit
// is seen by its IPv6 address unless the request reaches it over IPv4 (EGRESS_HEADER). A request through a host that
// leads to no server the backend knows finds no way to the service. Any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sandbox/backend/exits.h"
#include "sandbox/internet/internet.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class GeoIpService {
public:
    enum class Asker { home, exit_ipv6, exit_ipv4 };

    /// The exit of the server that an endpoint's or a SOCKS5 server's host leads to; nothing for an unknown host.
    using ExitAt = std::function<std::optional<ServerExit>(const std::string& host)>;

    /// The machine's own address, at home_place().
    static constexpr const char* HOME_IP = "203.0.113.24";

    GeoIpService(Internet& internet, ExitAt exit_at);

    /// The body given to every asker of that kind from now on, whichever server it comes through; it need not be
    /// JSON.
    void answer(Asker asker, std::string body);

    /// An answer of the real service's shape.
    static std::string answer_for(const std::string& ip, double latitude, double longitude, const std::string& country,
                                  const std::string& country_code, const std::string& city);

private:
    HttpResponse _answer(const HttpRequest& request) const;

    const ExitAt _exit_at;
    Guarded<std::map<Asker, std::string>> _answers;
};

}  // namespace zephyn::sandbox
