/*
 * Builds a small internet out of network namespaces and keeps the kernel in step with a simulated
 * world. The calling thread's namespace is the PC; veth links join it, the site and one namespace
 * per server to a router. The constructor reads servers and peers from the world, builds the
 * links, starts the servers, waits for the site and then registers observers. From there on,
 * changes of firewall rules, tunnels and ProxiFyre arrive as callbacks, which write nftables
 * tables, run wireguard-go and steer redsocks. Callbacks and public methods share the maps and the
 * journal under one lock.
 */
#include "tests/network/rig/real_network.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/firewall/socks5.h"
#include "sandbox/backend/slot_pool.h"
#include "support/files.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::realnet {
namespace {

/// The mark of the tunnels' encrypted packets, which policy routing sends out of the physical adapter.
constexpr int TUNNEL_MARK = 0x5a;
// Each tunnel with a default route uses a routing table of its own, this number plus the tunnel's:
// tunnel 3 gets table 2003.
constexpr int FIRST_TABLE = 2000;
constexpr int REDSOCKS_PORT = 12345;
constexpr auto DEVICE_WAIT = std::chrono::seconds{5};
const char* const PHYSICAL_ALIAS = "Ethernet";
const char* const PHYSICAL_DEVICE = "eth0";

/// The value of `key` in a WireGuard file's lines, each value of a repeated key, its list split at commas.
std::vector<std::string> values_of(const std::string& config, const std::string& key) {
    std::vector<std::string> found;
    for (const std::string& raw : split_lines(config)) {
        const std::string line = trim(raw.substr(0, raw.find('#')));
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !equal_ignoring_case(trim(line.substr(0, equals)), key)) continue;
        for (const std::string& value : split(line.substr(equals + 1), ",")) {
            if (!trim(value).empty()) found.push_back(trim(value));
        }
    }
    return found;
}

/// The file as `wg setconf` reads it: the keys that only a tunnel service knows are left out.
std::string for_wg(const std::string& config) {
    std::string kept;
    for (const std::string& raw : split_lines(config)) {
        const std::string line = trim(raw.substr(0, raw.find('#')));
        const std::string key = to_lower(trim(line.substr(0, line.find('='))));
        // The spaces around the key make this a match of whole words: "mtu" is left out and
        // "allowedips" kept. Section headers have no equals sign, are compared as a whole line and
        // stay, as do empty lines.
        if (contains(" address dns mtu table preup postup predown postdown ", " " + key + " ")) continue;
        kept += raw + "\n";
    }
    return kept;
}

/// Device names are shared by every process on the computer, through WireGuard's sockets; each rig has its own.
int next_instance() {
    static std::atomic<int> instances{0};
    return instances++ % 100;
}

/// wireguard-go for a device, from a clean start; its socket goes with it, which a killed one leaves behind.
std::unique_ptr<WireGuardDaemon> start_wireguard(const std::string& device, Launch launch, const std::string& log) {
    const std::filesystem::path socket = "/var/run/wireguard/" + device + ".sock";
    // The loop below takes the socket's existence as the sign that the daemon is ready, so one
    // left from an earlier run would end the wait too soon.
    std::filesystem::remove(socket);
    // Each handshake sent, received and retried, with its time, for a failure's message.
    launch.command = {"env", "LOG_LEVEL=verbose", "wireguard-go", "-f", device};
    launch.log_file = log;
    // `env` replaces itself with wireguard-go and `-f` keeps that in the foreground, so the child
    // held here is the daemon itself and ending it ends the device. It is owned before the wait,
    // so a timeout below ends it too.
    auto daemon = std::make_unique<WireGuardDaemon>(spawn(launch), socket);
    const auto deadline = std::chrono::steady_clock::now() + DEVICE_WAIT;
    while (!std::filesystem::exists(socket)) {
        if (std::chrono::steady_clock::now() > deadline || !daemon->child->running()) {
            throw std::runtime_error{"WireGuard did not start: " + read_file(to_path(log))};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return daemon;
}

bool is_ipv6(const std::string& address) {
    return address.find(':') != std::string::npos;
}

std::string joined(const std::vector<std::string>& parts) {
    return join(parts, ", ");
}

}  // namespace

std::string Wire::text() const {
    // For a round trip of 100 ms, jitter of 10 ms and loss of 0.5 this gives "100 ms ±10 ms, 0.5 %
    // loss per link"; parts that are zero are left out.
    if (ideal()) return "an ideal wire";
    std::string text = fmt::format("{} ms", round_trip.count());
    if (jitter.count() > 0) text += fmt::format(" ±{} ms", jitter.count());
    if (loss_percent > 0) text += fmt::format(", {:g} % loss per link", loss_percent);
    return text;
}

RealNetwork::RealNetwork(sandbox::World& world, std::filesystem::path folder, Wire wire)
    : _world{world},
      _folder{std::move(folder)},
      _wire{wire},
      _tag{fmt::format("{}{}", getpid() % 10000, next_instance())} {
    create_folders(_folder);
    // The site also stands at the address that the client's egress check asks its SOCKS5 server for.
    _site = std::make_unique<Site>(2, std::vector<std::string>{PC_IPV4, PC_IPV6},
                                   std::vector<std::string>{EGRESS_TEST_HOST});
    const std::vector<std::string> keys = _world.functions.server_private_keys();
    for (std::size_t at = 0; at < keys.size(); ++at) {
        Server server;
        server.ns = std::make_unique<Namespace>();
        // Process 31234 with instance 7 has the tag "12347", and its second server the device
        // "zs12347s2". The two remainders in the tag keep such names short, since Linux allows a
        // device name 15 characters.
        server.device = fmt::format("zs{}s{}", _tag, at + 1);
        server.private_key = keys[at];
        _servers.push_back(std::move(server));
    }
    for (const sandbox::PoolSlot& slot : _world.functions.slots()) {
        // The server's number is what follows the prefix in the endpoint; std::stoi stops at the
        // colon, so "2:51820" gives 2. A slot without an endpoint, address or key makes at(0)
        // throw, and the construction fails.
        const std::string endpoint = values_of(slot.conf_text, "Endpoint").at(0);
        const int server = std::stoi(endpoint.substr(std::string{ENDPOINT_PREFIX}.size()));
        const std::string address = values_of(slot.conf_text, "Address").at(0);
        // The peer may use its own address alone: a prefix such as /24 is cut off and replaced by
        // /32. The first address in a slot's file therefore has to be the IPv4 one.
        _servers.at(server - 1)
            .peers.emplace_back(sandbox::wireguard_public_key(values_of(slot.conf_text, "PrivateKey").at(0)),
                                address.substr(0, address.find('/')) + "/32");
    }
    // The links come before the servers, because each SOCKS5 server sends from the public address
    // that is put on the loopback here.
    _build_links();
    for (std::size_t at = 0; at < _servers.size(); ++at) start_server(static_cast<int>(at) + 1);
    _await_site();
    if (!_wire.ideal()) _measure_wire();

    // Takes over the rules that the world held before the observer was set, and creates the
    // firewall table that leftovers() lists.
    _mirror_firewall();
    // Last: nothing may call back into a rig whose construction failed.
    _world.firewall.set_observer([this] { _mirror_firewall(); });
    _world.tunnels.set_observer(
        {.up = [this](const std::string& name, const std::string& config) { _tunnel_up(name, config); },
         .down = [this](const std::string& name) { _tunnel_down(name); },
         .stats = [this](const std::string& name) { return _stats(name); }});
    _world.proxifyre.set_observer([this](const auto&) { _follow_proxifyre(); });
}

RealNetwork::~RealNetwork() {
    // The observers hold a pointer to this object, so they are detached before anything they use
    // is torn down.
    _world.firewall.set_observer({});
    _world.tunnels.set_observer({});
    _world.proxifyre.set_observer({});
    const std::lock_guard hold{_lock};
    _redsocks.reset();
    _tunnels.clear();
    for (Server& server : _servers) {
        server.socks.reset();
        server.wireguard.reset();
    }
    _site.reset();
    _wire_processes.clear();
    // The namespaces go with their holders, and with them every link and table in them.
}

// Takes no lock itself. Callers hold `_lock`, except during construction, when no observer is
// registered yet.
void RealNetwork::_note(const std::string& line) const {
    _journal += line + "\n";
}

std::string RealNetwork::journal() const {
    const std::lock_guard hold{_lock};
    return _journal;
}

std::string RealNetwork::_tunnel_device(int number) const {
    // The "zc" at the start is what leftovers() searches the PC's links for; server devices begin
    // with "zs".
    return fmt::format("zc{}t{}", _tag, number);
}

std::string RealNetwork::wireguard_logs() const {
    const std::lock_guard hold{_lock};
    std::vector<std::string> names;
    for (std::size_t server = 1; server <= _servers.size(); ++server) names.push_back(fmt::format("server{}", server));
    // The tunnel most recently begun, even if it never came up or is down again, since its log
    // file stays in the folder.
    if (_next_tunnel > 1) names.push_back(_tunnel_device(_next_tunnel - 1));
    std::string text;
    for (const std::string& name : names) {
        const std::filesystem::path log = _folder / (name + ".log");
        if (!file_exists(log)) continue;
        const std::vector<std::string> lines = split_lines(read_file(log));
        constexpr std::size_t KEPT = 40;
        text += "--- " + name + "\n";
        // With 100 lines this starts at index 60. The comparison comes first because the
        // subtraction is unsigned and would wrap around for a log shorter than 40 lines.
        for (std::size_t at = lines.size() > KEPT ? lines.size() - KEPT : 0; at < lines.size(); ++at) {
            text += lines[at] + "\n";
        }
    }
    return text;
}

// Runs in the network namespace of the calling thread, so whoever triggers a callback has to be on
// a thread inside the PC's namespace. The command is noted before it runs, which leaves a failing
// one as the journal's last entry.
std::string RealNetwork::_run(const std::vector<std::string>& command) {
    _note(join(command, " "));
    return run(command);
}

std::filesystem::path RealNetwork::_write(const std::string& name, const std::string& text) const {
    std::filesystem::path path = _folder / name;
    write_file(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

void RealNetwork::_build_links() {
    // The PC's physical adapter, to the internet's router.
    _link_host("pc", 0, nullptr, {{"198.51.100.1", PC_IPV4, 24}, {"2001:db8:1::1", PC_IPV6, 64}});
    _run({"ip", "route", "add", "default", "via", "198.51.100.1"});
    _run({"ip", "-6", "route", "add", "default", "via", "2001:db8:1::1"});

    // The site.
    const Namespace& site = _site->ns();
    _link_host("site", 1, &site, {{"203.0.113.1", "203.0.113.2", 24}, {"2001:db8:80::1", "2001:db8:80::2", 64}});
    site.run({"ip", "route", "add", "default", "via", "203.0.113.1"});
    site.run({"ip", "-6", "route", "add", "default", "via", "2001:db8:80::1"});
    // The router gets no default route, so an address outside its links' subnets needs a route of
    // its own, here through the site's end of the link.
    _internet.run({"ip", "route", "add", EGRESS_TEST_HOST, "via", "203.0.113.2"});
    for (int host = 1; host <= 2; ++host) {
        _internet.run({"ip", "route", "add", Site::ipv4(host), "via", "203.0.113.2"});
        _internet.run({"ip", "-6", "route", "add", Site::ipv6(host), "via", "2001:db8:80::2"});
    }

    // Each server: its public address on its loopback, reached over a link of its own.
    for (std::size_t at = 0; at < _servers.size(); ++at) {
        const Namespace& ns = *_servers[at].ns;
        const int n = static_cast<int>(at) + 1;
        const std::string public_address = fmt::format("{}{}", ENDPOINT_PREFIX, n);
        _link_host(fmt::format("server{}", n), 1 + n, &ns,
                   {{fmt::format("198.18.{}.1", n), fmt::format("198.18.{}.2", n), 24}});
        _internet.run({"ip", "route", "add", public_address, "via", fmt::format("198.18.{}.2", n)});
        ns.run({"ip", "addr", "add", public_address + "/32", "dev", "lo"});
        ns.run({"ip", "route", "add", "default", "via", fmt::format("198.18.{}.1", n)});
        ns.run({"sysctl", "-qw", "net.ipv4.ip_forward=1"});
        // What comes out of the tunnel leaves with the server's address.
        const std::filesystem::path nat =
            _write(fmt::format("server{}.nft", n),
                   fmt::format("table ip exit {{\n  chain post {{\n    type nat hook postrouting priority 100;\n"
                               "    oifname \"eth0\" ip saddr {}.{}.0/24 snat to {}\n  }}\n}}\n",
                               SUBNET_PREFIX, n, public_address));
        // The router knows no way back to the subnets inside the tunnels, so without this
        // translation the site's answers to a tunnelled client would be lost at the router.
        ns.run({"nft", "-f", path_text(nat)});
    }
    // After the links: a link made later would not forward IPv6.
    _internet.run({"sysctl", "-qw", "net.ipv4.ip_forward=1"});
    _internet.run({"sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"});
}

// A null `host` stands for the PC, whose commands go through _run() into the calling thread's
// namespace and the journal. Otherwise they run in the host's namespace and are not noted.
void RealNetwork::_link_host(const std::string& link, int number, const Namespace* host,
                             const std::vector<Subnet>& subnets) {
    // The host's end is its "eth0" (the PC's physical adapter); the internet's end is named after the host.
    const auto on_host = [&](const std::vector<std::string>& command) {
        if (host != nullptr) {
            host->run(command);
        } else {
            _run(command);
        }
    };
    if (host != nullptr) {
        // Both ends are made in one command, with the peer placed straight into the other
        // namespace, which `ip` finds through the id of its holder process. For the PC the roles
        // are swapped, because its namespace has no holder here.
        _internet.run({"ip", "link", "add", link, "type", "veth", "peer", "name", PHYSICAL_DEVICE, "netns",
                       std::to_string(host->pid())});
    } else {
        _run({"ip", "link", "add", PHYSICAL_DEVICE, "type", "veth", "peer", "name", link, "netns",
              std::to_string(_internet.pid())});
    }
    // Fixed addresses that the permanent neighbour entries below can name. The site, number 1,
    // gets 02:5a:00:00:01:01 on the router's side and 02:5a:00:00:01:02 on its own; a first byte
    // of 02 marks an address as locally administered.
    const std::string router_mac = fmt::format("02:5a:00:00:{:02x}:01", number);
    const std::string host_mac = fmt::format("02:5a:00:00:{:02x}:02", number);
    on_host({"ip", "link", "set", PHYSICAL_DEVICE, "address", host_mac});
    // With a filter in between, the router's addresses belong on the tap behind it. On the veth
    // end they would let packets pass around the delay and loss.
    const std::string router_device = _wire.ideal() ? link : _filter(link, router_mac);
    for (const Subnet& subnet : subnets) {
        const std::string prefix = "/" + std::to_string(subnet.prefix);
        std::vector<std::string> router{"ip", "addr", "add", subnet.router + prefix, "dev", router_device};
        std::vector<std::string> host_side{"ip", "addr", "add", subnet.host + prefix, "dev", PHYSICAL_DEVICE};
        if (is_ipv6(subnet.router)) {
            router.emplace_back("nodad");
            host_side.emplace_back("nodad");
        }
        _internet.run(router);
        on_host(host_side);
    }
    _internet.run({"ip", "link", "set", router_device, "up"});
    on_host({"ip", "link", "set", PHYSICAL_DEVICE, "up"});
    // On an ideal wire the router's end keeps the address that the kernel gave it, so entries
    // naming `router_mac` would be wrong there; ordinary neighbour discovery does the work.
    if (_wire.ideal()) return;
    // A lost ARP request or neighbour solicitation would stall a connection for a second or more; on a real line
    // the neighbour is the modem, which answers.
    for (const Subnet& subnet : subnets) {
        const std::string family = is_ipv6(subnet.router) ? "-6" : "-4";
        _internet.run({"ip", family, "neigh", "replace", subnet.host, "lladdr", host_mac, "dev", router_device, "nud",
                       "permanent"});
        on_host({"ip", family, "neigh", "replace", subnet.router, "lladdr", router_mac, "dev", PHYSICAL_DEVICE, "nud",
                 "permanent"});
    }
}

std::string RealNetwork::_filter(const std::string& link, const std::string& router_mac) {
    // The link's own end and tap A on a bridge; a hub carries tap A to wirefilter, and wirefilter to tap B, which
    // holds the router's addresses. Packets cross the filter in both directions.
    const std::string near = link + "-a";
    std::string far = link + "-b";
    const std::string bridge = link + "-br";
    _internet.run({"ip", "tuntap", "add", "mode", "tap", "name", near});
    _internet.run({"ip", "tuntap", "add", "mode", "tap", "name", far});
    // The host's permanent neighbour entry names this address, so the device that holds the
    // router's IP addresses has to answer to it.
    _internet.run({"ip", "link", "set", far, "address", router_mac});
    _internet.run({"ip", "link", "add", bridge, "type", "bridge"});
    _internet.run({"ip", "link", "set", link, "master", bridge});
    _internet.run({"ip", "link", "set", near, "master", bridge});
    for (const std::string& device : {bridge, link, near}) _internet.run({"ip", "link", "set", device, "up"});

    const std::filesystem::path socket = _folder / (link + ".vde");
    const std::string log = path_text(_folder / (link + ".wire.log"));
    // Both read commands on their input and end when it does.
    _wire_processes.push_back(
        _internet.spawn({.command = {"vde_switch", "--hub", "--tap", near, "--sock", path_text(socket)},
                         .log_file = log,
                         .open_input = true}));
    // One limit for both programs together: what the switch uses of the five seconds is gone for
    // the filter.
    const auto deadline = std::chrono::steady_clock::now() + DEVICE_WAIT;
    // Watches the process added last, so each call has to follow directly on the spawn it waits
    // for. A program that exits early fails at once, with its log in the message.
    const auto await = [&](const std::string& what, const std::function<bool()>& ready) {
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline || !_wire_processes.back()->running()) {
                throw std::runtime_error{"the wire's " + what + " did not start: " + read_file(to_path(log))};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
    };
    // vde_switch makes the socket path a folder with "ctl" in it. wirefilter connects there, so it
    // can start only after this.
    await("switch", [&] { return std::filesystem::exists(socket / "ctl"); });
    // Each direction of the link gets half of the round trip's half; wirefilter's "MS+JITTER" strays either way.
    const double delay = static_cast<double>(_wire.round_trip.count()) / 4;
    const double jitter = static_cast<double>(_wire.jitter.count()) / 4;
    // A round trip between the PC and a server crosses two links in each direction, four passes in
    // all. For 100 ms with a jitter of 8 ms each pass gets "25+2". Loss is not divided: every link
    // has the full percentage.
    std::vector<std::string> command{"wirefilter", "-v", path_text(socket) + ":tap://" + far};
    if (jitter > 0) {
        command.insert(command.end(), {"-d", fmt::format("{:g}+{:g}", delay, jitter)});
    } else if (delay > 0) {
        command.insert(command.end(), {"-d", fmt::format("{:g}", delay)});
    }
    if (_wire.loss_percent > 0) command.insert(command.end(), {"-l", fmt::format("{:g}", _wire.loss_percent)});
    _note(join(command, " "));
    _wire_processes.push_back(_internet.spawn({.command = command, .log_file = log, .open_input = true}));
    // Tap B has a carrier once wirefilter holds it.
    await("filter", [&] { return !contains(_internet.run({"ip", "-o", "link", "show", far}), "NO-CARRIER"); });
    return far;
}

void RealNetwork::_measure_wire() {
    // A TCP connection to a closed port of the first server: its refusal comes one round trip after the SYN.
    constexpr int TRIES = 8;
    std::vector<double> took;
    for (int at = 0; at < TRIES; ++at) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(9);
        inet_pton(AF_INET, fmt::format("{}1", ENDPOINT_PREFIX).c_str(), &target.sin_addr);
        const auto start = std::chrono::steady_clock::now();
        // The call blocks until the refusal is back. If the SYN or its answer is lost, the kernel
        // sends the SYN again about a second later, and that try shows up as the longest time.
        const int refused = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
        const auto end = std::chrono::steady_clock::now();
        close(fd);
        if (refused == 0) throw std::runtime_error{"the first server's port 9 accepts"};
        took.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::ranges::sort(took);
    // Of the eight sorted times, index 4 is taken as the median, the upper of the two in the
    // middle.
    _measured_wire = fmt::format("{}: round trips {:.0f}–{:.0f} ms, median {:.0f} ms, of {}", _wire.text(),
                                 took.front(), took.back(), took[took.size() / 2], TRIES);
    _note(_measured_wire);
}

void RealNetwork::_await_site() {
    // The first neighbour solicitations of a new link may go unanswered; a test begins once both families arrive.
    const auto deadline = std::chrono::steady_clock::now() + DEVICE_WAIT;
    // Asks the site what it has received, not whether sending worked, so it proves the path from
    // the PC's own addresses to host 1 in both families.
    while (_site->arrivals(PC_IPV4, Site::ipv4(1)).empty() || _site->arrivals(PC_IPV6, Site::ipv6(1)).empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error{"the site cannot be reached"};
        for (const std::string& address : {Site::ipv4(1), Site::ipv6(1)}) {
            const bool v6 = is_ipv6(address);
            const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_storage target{};
            socklen_t length = 0;
            if (v6) {
                auto& in6 = reinterpret_cast<sockaddr_in6&>(target);
                in6.sin6_family = AF_INET6;
                in6.sin6_port = htons(Site::PORT_UDP);
                inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
                length = sizeof in6;
            } else {
                auto& in4 = reinterpret_cast<sockaddr_in&>(target);
                in4.sin_family = AF_INET;
                in4.sin_port = htons(Site::PORT_UDP);
                inet_pton(AF_INET, address.c_str(), &in4.sin_addr);
                length = sizeof in4;
            }
            // The result is ignored on purpose: a datagram that is refused or lost is followed by
            // another in the next round, 50 ms later, until the deadline.
            sendto(fd, "ready", 5, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&target), length);
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    }
}

void RealNetwork::start_server(int server) {
    const std::lock_guard hold{_lock};
    Server& it = _servers.at(server - 1);
    // A server that runs already is left as it is, so a repeated call does nothing. Numbers start
    // at 1; for 0 or one too high, at() has thrown before this.
    if (it.wireguard) return;
    const std::string log = path_text(_folder / fmt::format("server{}.log", server));
    it.wireguard = start_wireguard(it.device, {.netns = it.ns->fd()}, log);
    // `wg` takes a private key from a file and not as an argument. It has read the file by the
    // time the command returns, so the file can go right after.
    const std::filesystem::path key = _write(fmt::format("server{}.key", server), it.private_key + "\n");
    std::vector<std::string> set{"wg", "set", it.device, "private-key", path_text(key), "listen-port", "51820"};
    for (const auto& [public_key, address] : it.peers) {
        set.insert(set.end(), {"peer", public_key, "allowed-ips", address});
    }
    it.ns->run(set);
    std::filesystem::remove(key);
    const std::string host = fmt::format("{}.{}.1", SUBNET_PREFIX, server);
    it.ns->run({"ip", "addr", "add", host + "/24", "dev", it.device});
    it.ns->run({"ip", "link", "set", it.device, "up"});
    // Listens on the address inside the tunnel, so clients reach it through WireGuard, and `-b`
    // makes its outgoing connections from the server's public address. The address must be on the
    // device before this, or the bind fails.
    it.socks = it.ns->spawn(
        {.command = {"microsocks", "-i", host, "-p", "1080", "-b", fmt::format("{}{}", ENDPOINT_PREFIX, server)},
         .log_file = log});
    _note(fmt::format("server {} started", server));
}

void RealNetwork::stop_server(int server) {
    const std::lock_guard hold{_lock};
    Server& it = _servers.at(server - 1);
    // The namespace, its links and the public address stay, so the PC still reaches the machine
    // but gets no handshake. start_server() makes the device, its address and its peers anew.
    it.socks.reset();
    it.wireguard.reset();
    _note(fmt::format("server {} stopped", server));
}

void RealNetwork::add_program(const std::string& windows_path, gid_t group) {
    const std::lock_guard hold{_lock};
    // Windows paths ignore case, so the maps use a normalized lower-case key, the same form
    // _nft_rule() looks up. The path as given is kept beside it for ProxiFyre's own matching.
    const std::string key = to_lower(windows_path::normalize(windows_path));
    _programs[key] = group;
    _program_paths[key] = windows_path;
    // Rules for this program had no group to match until now and were left out, so both mirrors
    // are written again. They take `_lock` once more, which therefore has to be a lock that its
    // holder can take again.
    _mirror_firewall();
    _follow_proxifyre();
}

void RealNetwork::_tunnel_up(const std::string& name, const std::string& config) {
    const std::lock_guard hold{_lock};
    if (_tunnels.contains(name)) throw std::runtime_error{"tunnel " + name + " is up already"};
    Tunnel tunnel;
    // Numbers are not given back, so a tunnel that comes up again under the same name has a new
    // device, table and log file.
    const int number = _next_tunnel++;
    tunnel.device = _tunnel_device(number);
    tunnel.table = FIRST_TABLE + number;
    const std::string log = path_text(_folder / (tunnel.device + ".log"));
    _note("tunnel " + name + " up as " + tunnel.device);
    // The group matters to the firewall: _mirror_firewall() accepts it ahead of the block rules,
    // so the encrypted packets get out while programs are blocked.
    tunnel.wireguard = start_wireguard(tunnel.device, {.group = TUNNEL_GROUP}, log);
    // From the very file the service read, less what only the service itself applies.
    const std::filesystem::path file = _write(tunnel.device + ".conf", for_wg(config));
    try {
        _run({"wg", "setconf", tunnel.device, path_text(file)});
        std::filesystem::remove(file);
    } catch (...) {
        // The file holds the tunnel's private key, so it is removed on the failing path as well.
        std::filesystem::remove(file);
        throw;
    }
    // The rule for a default route below leaves out packets with this mark. Without it the
    // encrypted packets would be routed into the tunnel that had just produced them.
    _run({"wg", "set", tunnel.device, "fwmark", std::to_string(TUNNEL_MARK)});
    for (const std::string& address : values_of(config, "Address")) {
        _run({"ip", is_ipv6(address) ? "-6" : "-4", "addr", "add", address, "dev", tunnel.device});
    }
    _run({"ip", "link", "set", tunnel.device, "up"});
    const std::string table = std::to_string(tunnel.table);
    // A tunnel that does not come up leaves no policy rule behind; its device goes with its process.
    ScopeGuard undo{[&] { _remove_rules(tunnel); }};
    for (const std::string& range : values_of(config, "AllowedIPs")) {
        const char* family = is_ipv6(range) ? "-6" : "-4";
        if (range.ends_with("/0")) {
            // As the tunnel service does for a default route: everything but the tunnel's own packets.
            _run({"ip", family, "route", "add", range, "dev", tunnel.device, "table", table});
            _run({"ip", family, "rule", "add", "not", "fwmark", std::to_string(TUNNEL_MARK), "table", table});
            (is_ipv6(range) ? tunnel.default_route6 : tunnel.default_route4) = true;
        } else {
            _run({"ip", family, "route", "replace", range, "dev", tunnel.device});
        }
    }
    // Dismissed once the last command that can leave a rule has run, and before the move: the
    // guard refers to the local `tunnel`, which is empty afterwards.
    undo.dismiss();
    _tunnels.emplace(name, std::move(tunnel));
    // Only now does the map know the tunnel's name, so rules that name it as their interface can
    // be given its device.
    _mirror_firewall();
}

void RealNetwork::_remove_rules(const Tunnel& tunnel) {
    // Never throws: a rule that stays is found by leftovers().
    for (const auto& [wanted, family] : {std::pair{tunnel.default_route4, "-4"}, {tunnel.default_route6, "-6"}}) {
        try {
            // The table number belongs to this tunnel alone, so deleting by table cannot hit
            // another's rule. The flags say which families had a rule added; the routes in the
            // table vanish with the device.
            if (wanted) _run({"ip", family, "rule", "del", "table", std::to_string(tunnel.table)});
        } catch (const std::exception& error) {
            _note(error.what());
        }
    }
}

std::optional<std::map<std::string, sandbox::Tunnels::PeerStats>> RealNetwork::_stats(const std::string& name) {
    const std::lock_guard hold{_lock};
    const auto found = _tunnels.find(name);
    if (found == _tunnels.end()) return std::nullopt;
    // The query below uses the plain run(), so that repeated calls for statistics do not fill the
    // journal.
    std::map<std::string, sandbox::Tunnels::PeerStats> peers;
    // After the interface's own line: public key, preshared key, endpoint, allowed IPs, handshake, received, sent.
    const std::vector<std::string> lines = split_lines(run({"wg", "show", found->second.device, "dump"}));
    constexpr std::size_t FIELDS = 8;
    // Starts at 1 to pass over the interface's own line. Number fields that cannot be parsed count
    // as 0, which for the handshake is also what `wg` prints when there has been none.
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::vector<std::string> fields = split(lines[at], "\t");
        if (fields.size() < FIELDS) continue;
        peers[fields[0]] = {.latest_handshake = parse_integer(fields[4]).value_or(0),
                            .received = parse_integer(fields[5]).value_or(0),
                            .sent = parse_integer(fields[6]).value_or(0)};
    }
    return peers;
}

void RealNetwork::_tunnel_down(const std::string& name) {
    const std::lock_guard hold{_lock};
    const auto found = _tunnels.find(name);
    if (found == _tunnels.end()) return;
    const Tunnel& tunnel = found->second;
    _note("tunnel " + name + " down");
    // `tunnel` refers into the map, so its rules have to go before the entry is erased. Erasing it
    // ends wireguard-go, and the device and its routes disappear with that process.
    _remove_rules(tunnel);
    _tunnels.erase(found);
    _mirror_firewall();
}

// Builds the match piece by piece and returns one line per address family, or nothing when the
// rule cannot apply. A TCP rule for port 443 to any address, for a program in group 3001 on
// "Ethernet", becomes: meta skgid 3001 oifname { "eth0" } meta l4proto tcp th dport 443 counter
// drop.
std::string RealNetwork::_nft_rule(const sandbox::FirewallRule& rule, std::vector<std::string>& unmirrored) const {
    std::string match;
    if (rule.program != "Any") {
        const auto program = _programs.find(to_lower(windows_path::normalize(rule.program)));
        // No process of ours is that program: the rule has nothing to block.
        if (program == _programs.end()) return {};
        match += fmt::format(" meta skgid {}", program->second);
    }
    if (!rule.interface_alias.empty()) {
        std::vector<std::string> devices;
        for (const std::string& alias : rule.interface_alias) {
            if (equal_ignoring_case(alias, PHYSICAL_ALIAS)) devices.push_back(fmt::format("\"{}\"", PHYSICAL_DEVICE));
            const auto tunnel = _tunnels.find(alias);
            if (tunnel != _tunnels.end()) devices.push_back(fmt::format("\"{}\"", tunnel->second.device));
        }
        // None of the named adapters exists at the moment. Going on without an interface match
        // would block the traffic on every device instead.
        if (devices.empty()) return {};
        match += fmt::format(" oifname {{ {} }}", joined(devices));
    }
    // `th dport` reads a port from the transport header, so a rule with a port but no protocol is
    // narrowed to TCP and UDP, which have one.
    if (rule.protocol != "Any") {
        match += " meta l4proto " + to_lower(rule.protocol);
    } else if (rule.remote_port != "Any") {
        match += " meta l4proto { tcp, udp }";
    }
    if (rule.remote_port != "Any") match += " th dport " + rule.remote_port;
    std::vector<std::string> lines;
    // A single "Any" in the list covers the other entries, so one line without an address match is
    // enough.
    if (std::ranges::any_of(rule.remote_address, [](const auto& entry) { return equal_ignoring_case(entry, "Any"); })) {
        lines.push_back(match);
    } else {
        std::vector<std::string> v4;
        std::vector<std::string> v6;
        for (const std::string& entry : rule.remote_address) {
            if (equal_ignoring_case(entry, "Internet6")) {
                lines.push_back(match + " meta nfproto ipv6 ip6 daddr != { ::1, fe80::/10 }");
            } else if (entry.find_first_not_of("0123456789abcdefABCDEF.:/") != std::string::npos) {
                // Keywords such as "LocalSubnet" and ranges written with a hyphen have characters
                // outside the permitted set. They are reported through unmirrored() and not passed
                // to nft, which would reject the whole script.
                unmirrored.push_back(rule.display_name + ": remote address " + entry);
            } else {
                (is_ipv6(entry) ? v6 : v4).push_back(entry);
            }
        }
        // One line per family, because `ip daddr` and `ip6 daddr` each take a set of their own
        // kind.
        if (!v4.empty()) lines.push_back(match + fmt::format(" ip daddr {{ {} }}", joined(v4)));
        if (!v6.empty()) lines.push_back(match + fmt::format(" ip6 daddr {{ {} }}", joined(v6)));
    }
    std::string text;
    for (const std::string& line : lines) text += "    " + line + " counter drop\n";
    return text;
}

void RealNetwork::_mirror_firewall() {
    const std::lock_guard hold{_lock};
    std::string body;
    std::vector<std::string> unmirrored;
    if (_world.firewall.enforcing()) {
        for (const sandbox::FirewallRule& rule : _world.firewall.rules()) {
            // The chain hooks outgoing packets and accepts by default, so only enabled outbound
            // block rules have something to add. When the firewall is not enforcing, the chain is
            // written without them.
            if (!rule.enabled || rule.direction != "Outbound" || rule.action != "Block") continue;
            body += _nft_rule(rule, unmirrored);
        }
    }
    _unmirrored = unmirrored;
    // The accept for the tunnels' group stands first because it ends the chain for their packets;
    // behind the drops it would come too late.
    _nft("firewall", fmt::format("  chain out {{\n    type filter hook output priority 0; policy accept;\n"
                                 "    meta skgid {} accept\n{}  }}\n",
                                 TUNNEL_GROUP, body));
}

void RealNetwork::_follow_proxifyre() {
    const std::lock_guard hold{_lock};
    std::vector<std::string> groups;
    std::string endpoint;
    // Each program that ProxiFyre's own matching takes.
    for (const auto& [key, group] : _programs) {
        // One redsocks with a single endpoint serves all the programs found here, so they have to
        // share the same SOCKS5 server.
        const std::optional<std::string> found = _world.proxifyre.endpoint_for(_program_paths.at(key));
        if (!found) continue;
        groups.push_back(std::to_string(group));
        endpoint = *found;
    }
    if (groups.empty()) {
        // The redirect goes before the process, so that no connection is sent to a port where
        // nobody listens any more.
        _nft("proxifyre", "");
        if (_redsocks) _note("redsocks ended");
        _redsocks.reset();
        _redsocks_endpoint.clear();
        return;
    }
    // A running redsocks with the right endpoint is kept, since a restart would cut the
    // connections it carries. When just the set of programs changes, only the table below is
    // rewritten.
    if (!_redsocks || _redsocks_endpoint != endpoint || !_redsocks->running()) {
        _redsocks.reset();
        const std::size_t colon = endpoint.rfind(':');
        const std::filesystem::path config = _write(
            "redsocks.conf",
            fmt::format("base {{ log_debug = off; log_info = off; log = stderr; daemon = off; redirector = iptables; "
                        "}}\nredsocks {{ local_ip = 127.0.0.1; local_port = {}; ip = {}; port = {}; type = socks5; "
                        "}}\n",
                        REDSOCKS_PORT, endpoint.substr(0, colon), endpoint.substr(colon + 1)));
        _redsocks =
            spawn({.command = {"redsocks", "-c", path_text(config)}, .log_file = path_text(_folder / "redsocks.log")});
        _redsocks_endpoint = endpoint;
        _note("redsocks to " + endpoint);
        // It listens within moments; a connection before that is refused, as it would be by a starting driver.
        for (int tries = 0; tries < 100; ++tries) {
            // Looks for the port among the listening sockets up to 100 times, with 5 ms between
            // tries, and goes on even if it does not appear.
            if (contains(run({"ss", "-ltnH"}), fmt::format("127.0.0.1:{}", REDSOCKS_PORT))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
    }
    // Priority -100 comes before the firewall table's 0, so the filter sees the destination after
    // the redirect. Only IPv4 TCP beyond the loopback is taken; UDP and IPv6 pass unchanged.
    // redsocks is started without a program's group, so its own connection to the SOCKS5 server is
    // not caught again.
    _nft("proxifyre", fmt::format("  chain out {{\n    type nat hook output priority -100; policy accept;\n"
                                  "    meta skgid {{ {} }} meta nfproto ipv4 meta l4proto tcp ip daddr != 127.0.0.0/8 "
                                  "redirect to :{}\n  }}\n",
                                  joined(groups), REDSOCKS_PORT));
}

// The script names the table before deleting it, which creates it if it is missing, so the delete
// also works the first time. With an empty `text` nothing follows and the table is gone; otherwise
// the new contents take its place with no moment in between without rules.
void RealNetwork::_nft(const std::string& name, const std::string& text) {
    // One transaction: the table is replaced whole, or removed when there is nothing in it.
    std::string script = fmt::format("table inet {0}\ndelete table inet {0}\n", name);
    if (!text.empty()) script += fmt::format("table inet {} {{\n{}}}\n", name, text);
    const std::filesystem::path file = _write(name + ".nft", script);
    _run({"nft", "-f", path_text(file)});
}

std::vector<std::string> RealNetwork::unmirrored() const {
    const std::lock_guard hold{_lock};
    return _unmirrored;
}

std::vector<std::string> RealNetwork::leftovers() {
    const std::lock_guard hold{_lock};
    std::vector<std::string> found;
    for (const auto& [name, tunnel] : _tunnels) found.push_back("tunnel " + name + " on " + tunnel.device);
    for (const std::string& line : split_lines(run({"ip", "-o", "link", "show"}))) {
        // A line reads like "7: zc12347t1: <POINTOPOINT,...>"; the part before the angle bracket
        // is enough to name the link.
        if (contains(line, ": zc")) found.push_back("link " + trim(line.substr(0, line.find('<'))));
    }
    // run() throws if the table does not exist, which holds because the constructor wrote it and
    // each later mirror replaces it. With no block rules in force it has accepts only, so the word
    // "drop" shows that one remained.
    const std::string firewall = run({"nft", "list", "table", "inet", "firewall"});
    if (contains(firewall, " drop")) found.emplace_back("firewall rules in nftables");
    if (contains(run({"nft", "list", "tables"}), "proxifyre")) found.emplace_back("ProxiFyre's redirect");
    if (_redsocks) found.emplace_back("redsocks");
    for (const char* family : {"-4", "-6"}) {
        for (const std::string& line : split_lines(run({"ip", family, "rule", "show"}))) {
            // The kernel's own rules for the local, main and default tables have no mark. One that
            // mentions it comes from a tunnel's default route and should have gone in
            // _remove_rules().
            if (contains(line, "fwmark")) found.push_back("rule " + line);
        }
    }
    return found;
}

}  // namespace zephyn::realnet
