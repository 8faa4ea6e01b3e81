// A site on the real network, in a namespace of its own: at each of its hosts it answers a TCP connection to port 80
// and a UDP datagram to port 443 with the address it sees, and it records every arrival with the steady time it came.
// nftables counters at its door count every packet that bears a given source address, answered or not, as a second
// witness. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/clock.h"
#include "support/guarded.h"
#include "tests/network/rig/namespaces.h"

namespace zephyn::realnet {

class Site {
public:
    struct Arrival {
        Instant at;
        /// "tcp" or "udp".
        std::string protocol;
        std::string destination;
        std::string source;
    };

    static constexpr int PORT_TCP = 80;
    static constexpr int PORT_UDP = 443;
    static std::string ipv4(int host);
    static std::string ipv6(int host);

    /// Hosts 1 to `hosts`, and the site also at each of the `extra` addresses; `watched` are the source addresses
    /// that the counters count.
    Site(int hosts, std::vector<std::string> watched, const std::vector<std::string>& extra = {});
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
    ~Site();

    const Namespace& ns() const { return _ns; }

    /// Those from `source` to `destination` (any when empty) at `since` or later.
    std::vector<Arrival> arrivals(const std::string& source, const std::string& destination = {},
                                  Instant since = {}) const;
    /// Packets from the watched source to the destination host since the site began, by the counters: in all, and
    /// by kind ("tcp syn", "tcp other", "udp", "other").
    std::int64_t counted(const std::string& source, const std::string& destination) const;
    std::map<std::string, std::int64_t> counts(const std::string& source, const std::string& destination) const;

private:
    void _serve(std::vector<std::string> addresses);

    Namespace _ns;
    const std::vector<std::string> _watched;
    Guarded<std::vector<Arrival>> _arrivals;
    std::atomic<bool> _stop{false};
    std::atomic<int> _ready{0};
    std::thread _thread;
};

}  // namespace zephyn::realnet
