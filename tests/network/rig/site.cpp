#include "tests/network/rig/site.h"

#include <array>
#include <regex>
#include <stdexcept>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/scope_guard.h"
#include "support/text.h"

namespace zephyn::realnet {
namespace {

constexpr int HOST_BASE = 80;

struct Socket {
    int fd = -1;
    bool tcp = true;
    std::string address;
};

/// A socket bound to the address and port, listening when it is TCP.
int bound(const std::string& address, bool tcp) {
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    const int port = tcp ? Site::PORT_TCP : Site::PORT_UDP;
    if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &in4.sin_addr);
        length = sizeof in4;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || (tcp && listen(fd, 256) != 0)) {
        throw std::runtime_error{"the site cannot listen on " + address};
    }
    return fd;
}

std::string text_of(const sockaddr_storage& storage) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (storage.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, text.data(), text.size());
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, text.data(), text.size());
    }
    return text.data();
}

}  // namespace

std::string Site::ipv4(int host) {
    return fmt::format("203.0.113.{}", HOST_BASE + host);
}

std::string Site::ipv6(int host) {
    return fmt::format("2001:db8:80::{}", HOST_BASE + host);
}

Site::Site(int hosts, std::vector<std::string> watched, const std::vector<std::string>& extra)
    : _watched{std::move(watched)} {
    std::vector<std::string> addresses = extra;
    for (const std::string& address : extra) _ns.run({"ip", "addr", "add", address + "/32", "dev", "lo"});
    for (int host = 1; host <= hosts; ++host) {
        addresses.push_back(ipv4(host));
        addresses.push_back(ipv6(host));
        _ns.run({"ip", "addr", "add", ipv4(host) + "/32", "dev", "lo"});
        _ns.run({"ip", "-6", "addr", "add", ipv6(host) + "/128", "dev", "lo", "nodad"});
    }
    std::string counters;
    for (const std::string& source : _watched) {
        const char* family = source.find(':') != std::string::npos ? "ip6" : "ip";
        for (int host = 1; host <= hosts; ++host) {
            const std::string destination = source.find(':') != std::string::npos ? ipv6(host) : ipv4(host);
            // One counter for each kind, so that a failure can say what came.
            for (const auto& [match, kind] : {std::pair{"tcp flags & (syn | ack) == syn", "tcp syn"},
                                              {"tcp flags & (syn | ack) != syn", "tcp other"},
                                              {"meta l4proto udp", "udp"},
                                              {"meta l4proto != { tcp, udp }", "other"}}) {
                counters += fmt::format("    {} saddr {} {} daddr {} {} counter comment \"{}\"\n", family, source,
                                        family, destination, match, kind);
            }
        }
    }
    const std::string path = fmt::format("/tmp/zephyn-site-{}.nft", getpid());
    {
        FILE* file = fopen(path.c_str(), "w");
        if (file == nullptr) throw std::runtime_error{"cannot write " + path};
        fmt::print(file,
                   "table inet witness {{\n  chain in {{\n    type filter hook prerouting priority -300;\n{}  }}\n}}\n",
                   counters);
        fclose(file);
    }
    const ScopeGuard remove{[&] { unlink(path.c_str()); }};
    _ns.run({"nft", "-f", path});
    _thread = std::thread{[this, addresses] { _serve(addresses); }};
    while (_ready.load() == 0) std::this_thread::yield();
    if (_ready.load() < 0) {
        _thread.join();
        throw std::runtime_error{"the site could not listen"};
    }
}

Site::~Site() {
    _stop = true;
    _thread.join();
}

void Site::_serve(std::vector<std::string> addresses) {
    std::vector<Socket> sockets;
    const ScopeGuard close_all{[&] {
        for (const Socket& socket : sockets) close(socket.fd);
    }};
    try {
        _ns.enter();
        for (const std::string& address : addresses) {
            sockets.push_back({bound(address, true), true, address});
            sockets.push_back({bound(address, false), false, address});
        }
    } catch (const std::exception&) {
        _ready = -1;
        return;
    }
    _ready = 1;
    std::vector<pollfd> polled;
    polled.reserve(sockets.size());
    for (const Socket& socket : sockets) polled.push_back({socket.fd, POLLIN, 0});
    constexpr int TICK_MS = 20;
    while (!_stop.load()) {
        if (poll(polled.data(), polled.size(), TICK_MS) <= 0) continue;
        for (std::size_t at = 0; at < polled.size(); ++at) {
            if ((polled[at].revents & POLLIN) == 0) continue;
            const Socket& socket = sockets[at];
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            if (socket.tcp) {
                const int connection = accept4(socket.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
                if (connection < 0) continue;
                const Instant now = get_clock().now();
                const std::string seen = text_of(peer);
                _arrivals.with([&](auto& all) { all.push_back({now, "tcp", socket.address, seen}); });
                const std::string answer = seen + "\n";
                (void)!send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(connection);
            } else {
                std::array<char, 512> datagram{};
                if (recvfrom(socket.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                             &length) < 0) {
                    continue;
                }
                const Instant now = get_clock().now();
                const std::string seen = text_of(peer);
                _arrivals.with([&](auto& all) { all.push_back({now, "udp", socket.address, seen}); });
                sendto(socket.fd, seen.data(), seen.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
            }
        }
    }
}

std::vector<Site::Arrival> Site::arrivals(const std::string& source, const std::string& destination,
                                          Instant since) const {
    std::vector<Arrival> found = _arrivals.get();
    std::erase_if(found, [&](const Arrival& arrival) {
        return arrival.source != source || (!destination.empty() && arrival.destination != destination) ||
               arrival.at < since;
    });
    return found;
}

std::map<std::string, std::int64_t> Site::counts(const std::string& source, const std::string& destination) const {
    const std::string listing = _ns.run({"nft", "list", "table", "inet", "witness"});
    const std::regex counter{R"x(counter packets (\d+) bytes \d+ comment "([a-z ]+)")x"};
    std::map<std::string, std::int64_t> found;
    for (const std::string& line : split_lines(listing)) {
        std::smatch match;
        if (!contains(line, "saddr " + source + " ") || !contains(line, "daddr " + destination + " ") ||
            !std::regex_search(line, match, counter)) {
            continue;
        }
        found[match[2].str()] += std::stoll(match[1].str());
    }
    if (found.empty()) throw std::runtime_error{"no counter in: " + listing};
    return found;
}

std::int64_t Site::counted(const std::string& source, const std::string& destination) const {
    std::int64_t total = 0;
    for (const auto& [kind, packets] : counts(source, destination)) total += packets;
    return total;
}

}  // namespace zephyn::realnet
