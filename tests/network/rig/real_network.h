// The sandbox's machine on a real network: the PC in a network namespace of its own with its physical adapter (IPv4
// and IPv6), an "internet" router, a site that answers with the address it sees, and the pool's servers, each with a
// real WireGuard server and a SOCKS5 server at host .1 of its subnet. Its wire may delay and lose packets as a
// long-distance link does. What the simulated machine does is carried out
// on it: a tunnel service that reads its file brings a real tunnel up from that file, the firewall's rules are
// mirrored into nftables, where a program is a process with a group id of its own, and a running ProxiFyre
// redirects its programs' TCP through redsocks to its SOCKS5 endpoint.
//
// Made and destroyed on one thread, which it moves into the PC's namespace meanwhile; every thread and process that
// thread starts then is on the PC. The world's servers must be added, with use_network(SUBNET_PREFIX,
// ENDPOINT_PREFIX), before it is made. Everything it starts it ends, by id, when it goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sandbox/world.h"
#include "tests/network/rig/namespaces.h"
#include "tests/network/rig/site.h"

namespace zephyn::realnet {

/// A wireguard-go of ours, and the socket it leaves when it is killed.
struct WireGuardDaemon {
    WireGuardDaemon(std::unique_ptr<Child> process, std::filesystem::path control)
        : child{std::move(process)}, socket{std::move(control)} {}
    WireGuardDaemon(const WireGuardDaemon&) = delete;
    WireGuardDaemon& operator=(const WireGuardDaemon&) = delete;
    ~WireGuardDaemon() {
        child->end();
        std::error_code ignored;
        std::filesystem::remove(socket, ignored);
    }

    std::unique_ptr<Child> child;
    std::filesystem::path socket;
};

/// What the wire does to the packets between the PC and each other host (the site, each server). Every such path
/// crosses two links to the internet's router, the PC's and the host's; each link carries half of the delay and of
/// the jitter, and loses `loss_percent` of the packets in each direction. Zero everywhere is an ideal wire.
struct Wire {
    std::chrono::milliseconds round_trip{0};
    /// How far a round trip may stray from `round_trip`, either way.
    std::chrono::milliseconds jitter{0};
    double loss_percent = 0;

    bool ideal() const { return round_trip.count() == 0 && jitter.count() == 0 && loss_percent == 0; }
    /// "150 ms ±20 ms, 1 % loss per link", or "300 ms" where there is no jitter and no loss.
    std::string text() const;
};

/// The programs that a wire other than the ideal one needs.
inline const std::vector<std::string> WIRE_TOOLS{"vde_switch", "wirefilter"};

class RealNetwork {
public:
    static constexpr const char* SUBNET_PREFIX = "10.66";
    static constexpr const char* ENDPOINT_PREFIX = "192.0.2.";
    /// The PC's real addresses, on its physical adapter "Ethernet".
    static constexpr const char* PC_IPV4 = "198.51.100.2";
    static constexpr const char* PC_IPV6 = "2001:db8:1::2";
    /// The group of the tunnels' own processes, whose encrypted packets the firewall does not filter.
    static constexpr gid_t TUNNEL_GROUP = 61000;

    /// `folder` is an empty folder for logs and the files the rig writes.
    RealNetwork(sandbox::World& world, std::filesystem::path folder, Wire wire = {});
    RealNetwork(const RealNetwork&) = delete;
    RealNetwork& operator=(const RealNetwork&) = delete;
    ~RealNetwork();

    Site& site() const { return *_site; }

    /// A program on the machine: processes of this group are that executable to the firewall and to ProxiFyre.
    void add_program(const std::string& windows_path, gid_t group);

    /// The server's WireGuard and SOCKS5 servers stop, or start again with the same keys.
    void stop_server(int server);
    void start_server(int server);

    /// The PC's side as it is now: tunnel interfaces, nftables tables, policy rules and redsocks, one line each; empty
    /// when nothing of the client's is left.
    std::vector<std::string> leftovers();
    /// Firewall rules that could not be mirrored, with the reason.
    std::vector<std::string> unmirrored() const;

    /// The log of everything the rig ran, for a failure's message.
    std::string journal() const;
    /// The end of each WireGuard's log, the servers' and the last tunnel's: every handshake sent and received.
    std::string wireguard_logs() const;

    /// The wire, and the round trips measured on it from the PC to the first server when the rig was made: "150 ms
    /// ±20 ms, 1 % loss per link: round trips 139–168 ms, median 151 ms, of 8".
    std::string measured_wire() const { return _measured_wire; }

private:
    struct Server {
        std::unique_ptr<Namespace> ns;
        std::string device;
        std::string private_key;
        std::vector<std::pair<std::string, std::string>> peers;  // public key, address
        std::unique_ptr<WireGuardDaemon> wireguard;
        std::unique_ptr<Child> socks;
    };
    struct Tunnel {
        std::string device;
        std::unique_ptr<WireGuardDaemon> wireguard;
        int table = 0;
        bool default_route4 = false;
        bool default_route6 = false;
    };

    struct Subnet {
        std::string router;
        std::string host;
        int prefix;
    };
    void _build_links();
    void _link_host(const std::string& link, int number, const Namespace* host, const std::vector<Subnet>& subnets);
    std::string _filter(const std::string& link, const std::string& router_mac);
    void _measure_wire();
    void _await_site();
    /// The device of the rig's tunnel of this number, counted from 1.
    std::string _tunnel_device(int number) const;
    void _tunnel_up(const std::string& name, const std::string& config);
    void _tunnel_down(const std::string& name);
    void _remove_rules(const Tunnel& tunnel);
    std::optional<std::map<std::string, sandbox::Tunnels::PeerStats>> _stats(const std::string& name);
    void _mirror_firewall();
    void _follow_proxifyre();
    std::string _nft_rule(const sandbox::FirewallRule& rule, std::vector<std::string>& unmirrored) const;
    void _nft(const std::string& name, const std::string& text);
    void _note(const std::string& line) const;
    std::string _run(const std::vector<std::string>& command);
    std::filesystem::path _write(const std::string& name, const std::string& text) const;

    sandbox::World& _world;
    const std::filesystem::path _folder;
    const Wire _wire;
    const std::string _tag;
    OwnNamespace _pc;
    Namespace _internet;
    std::vector<Server> _servers;
    std::unique_ptr<Site> _site;
    /// The wire's switches and filters, in the internet's namespace.
    std::vector<std::unique_ptr<Child>> _wire_processes;
    std::string _measured_wire;

    mutable std::recursive_mutex _lock;
    std::map<std::string, gid_t> _programs;  // normalised path in lower case -> group
    /// Each program's path as this system writes it, by the same key: what ProxiFyre matches its entries against.
    std::map<std::string, std::string> _program_paths;
    std::map<std::string, Tunnel> _tunnels;  // by tunnel name
    int _next_tunnel = 1;
    std::unique_ptr<Child> _redsocks;
    std::string _redsocks_endpoint;
    std::vector<std::string> _unmirrored;
    mutable std::string _journal;
};

}  // namespace zephyn::realnet
