// The sandbox's server on the real network, for `./dev run`: the sandbox's world with its pool's servers as real
// WireGuard and SOCKS5 servers in namespaces of their own, its firewall mirrored into nftables and its ProxiFyre
// redirecting, offered on the loopback of the PC's namespace (the backend at the HTTP port, the machine's tools at the
// relay port). The client is started on that PC, so that the handshake, the traffic and the usage it shows are the real
// tunnel's, and the exit address it looks up is the one that the site on that network sees.
//
//   usage: zephyn-network-sandbox --check
//              prints why no real network can be made here and fails, or prints nothing
//          zephyn-network-sandbox <port> <folder> <relay-port> -- <client> [argument]...
//              runs until the client ends, then takes down everything it made
//
// ZEPHYN_WIRE="ROUND_TRIP_MS[/JITTER_MS[/LOSS_PERCENT]]" (for example "150/20/1") puts a far line between the PC
// and the rest of the network.
//
// Nothing of this computer's own traffic goes through this network: only the client and what it starts are on it.
#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/settings.h"
#include "sandbox/internet/geoip_service.h"
#include "sandbox/machine/curl_tool.h"
#include "sandbox/server/http_server.h"
#include "sandbox/server/relay_server.h"
#include "sandbox/world.h"
#include "support/files.h"
#include "support/json.h"
#include "support/log.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "tests/network/rig/real_network.h"

namespace {

using namespace zephyn;

constexpr auto WATCH_CLIENT = 200ms;
constexpr int ASK_TIMEOUT_S = 5;
/// curl's own exit code for a peer that could not be reached.
constexpr int COULD_NOT_CONNECT = 7;

/// The country of the pool's server whose exit is this address, or "HOME" for the PC's own.
std::string country_of(const sandbox::World& world, const std::string& address) {
    for (const sandbox::PoolSlot& slot : world.functions.slots()) {
        if (slot.conf_text.find("Endpoint = " + address + ":") != std::string::npos) return slot.country;
    }
    return "HOME";
}

bool send_all(int socket, const std::string& bytes) {
    return send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool receive_exactly(int socket, char* into, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        const ssize_t part = recv(socket, into + got, size - got, 0);
        if (part <= 0) return false;
        got += static_cast<std::size_t>(part);
    }
    return true;
}

/// What the site says it saw of a connection to its first host, made directly or through a SOCKS5 server without
/// authentication ("host:port"); nothing when it cannot be reached.
std::optional<std::string> ask_site(const std::optional<std::string>& proxy) {
    const std::string site = realnet::Site::ipv4(1);
    const std::string target = proxy ? proxy->substr(0, proxy->rfind(':')) : site;
    const int port = proxy ? parse_integer(proxy->substr(proxy->rfind(':') + 1)).value_or(0) : realnet::Site::PORT_TCP;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, target.c_str(), &address.sin_addr) != 1) return std::nullopt;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::nullopt;
    const ScopeGuard close_socket{[socket] { close(socket); }};
    const timeval limit{.tv_sec = ASK_TIMEOUT_S, .tv_usec = 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    if (proxy) {
        // No authentication, then CONNECT to the site's IPv4 address.
        std::array<char, 2> method{};
        if (!send_all(socket, std::string{"\x05\x01\x00", 3}) || !receive_exactly(socket, method.data(), 2) ||
            method[0] != 5 || method[1] != 0) {
            return std::nullopt;
        }
        in_addr site_address{};
        inet_pton(AF_INET, site.c_str(), &site_address);
        std::string request{"\x05\x01\x00\x01", 4};
        request.append(reinterpret_cast<const char*>(&site_address), 4);
        request += static_cast<char>(realnet::Site::PORT_TCP >> 8);
        request += static_cast<char>(realnet::Site::PORT_TCP & 0xff);
        std::array<char, 10> reply{};
        if (!send_all(socket, request) || !receive_exactly(socket, reply.data(), reply.size()) || reply[1] != 0) {
            return std::nullopt;
        }
    }
    std::string seen;
    for (char c = 0; recv(socket, &c, 1, 0) == 1 && c != '\n';) seen += c;
    if (seen.empty()) return std::nullopt;
    return seen;
}

/// The machine's "curl.exe": the geo-IP service is asked of the site on the real network, directly or through the
/// SOCKS5 server named, and answers with the address the site saw; any other address is the simulated internet's.
sandbox::Tool real_geoip(sandbox::World& world) {
    return [&world,
            simulated = sandbox::curl_tool(world.internet, world.tunnels, world.machine)](sandbox::Process& process) {
        const Arguments& args = process.command;
        if (args.empty() || args.back() != std::string{GEOIP_URL} + "/json/") return simulated(process);
        std::optional<std::string> proxy;
        for (std::size_t at = 1; at + 1 < args.size(); ++at) {
            // The exit resolves no name here: the site is asked by its address either way.
            if (args[at] == "--socks5" || args[at] == "--socks5-hostname") proxy = args[at + 1];
        }
        const std::optional<std::string> seen = ask_site(proxy);
        if (!seen) return COULD_NOT_CONNECT;
        const std::string country = country_of(world, *seen);
        const sandbox::ExitPlace place = country == "HOME" ? sandbox::home_place() : sandbox::exit_place(country);
        process.print(sandbox::GeoIpService::answer_for(*seen, place.latitude, place.longitude, place.country,
                                                        place.country_code, place.city));
        return 0;
    };
}

/// The wire that ZEPHYN_WIRE asks for; nothing when it is malformed.
std::optional<realnet::Wire> wire_from_environment() {
    const char* text = std::getenv("ZEPHYN_WIRE");
    if (text == nullptr || *text == '\0') return realnet::Wire{};
    const std::vector<std::string> parts = split(text, "/");
    if (parts.size() > 3) return std::nullopt;
    realnet::Wire wire;
    const auto round_trip = parse_integer(parts[0]);
    const auto jitter = parts.size() > 1 ? parse_integer(parts[1]) : std::optional<std::int64_t>{0};
    if (!round_trip || !jitter || *round_trip < 0 || *jitter < 0) return std::nullopt;
    wire.round_trip = std::chrono::milliseconds{*round_trip};
    wire.jitter = std::chrono::milliseconds{*jitter};
    if (parts.size() > 2) {
        char* end = nullptr;
        wire.loss_percent = std::strtod(parts[2].c_str(), &end);
        if (end == parts[2].c_str() || *end != '\0' || wire.loss_percent < 0 || wire.loss_percent > 100) {
            return std::nullopt;
        }
    }
    return wire;
}

}  // namespace

int main(int argc, char** argv) {
    const QCoreApplication application{argc, argv};
    const std::optional<realnet::Wire> wire = wire_from_environment();
    if (!wire) {
        std::cerr << "zephyn-network-sandbox: ZEPHYN_WIRE is ROUND_TRIP_MS[/JITTER_MS[/LOSS_PERCENT]]\n";
        return 2;
    }
    if (argc == 2 && std::string_view{argv[1]} == "--check") {
        const std::string reason =
            realnet::unavailable_reason(wire->ideal() ? std::vector<std::string>{} : realnet::WIRE_TOOLS);
        std::cout << reason;
        return reason.empty() ? 0 : 1;
    }
    if (argc < 6 || std::string_view{argv[4]} != "--") {
        std::cerr << "usage: zephyn-network-sandbox <port> <folder> <relay-port> -- <client> [argument]...\n";
        return 2;
    }
    configure_log({stderr_log_sink()}, "INFO");
    const auto port = parse_integer(argv[1]);
    const auto relay_port = parse_integer(argv[3]);
    const fs::path folder = argv[2];
    sandbox::World world{get_clock(), folder};
    world.functions.use_network(realnet::RealNetwork::SUBNET_PREFIX, realnet::RealNetwork::ENDPOINT_PREFIX);
    world.functions.add_demo_servers();
    world.internet.serve("/sandbox/leftovers", [&world](const HttpRequest&, const std::stop_token&) {
        return HttpResponse{200, write_json(world.leftovers(APP_ID, sandbox::AuthService::DEMO_USER_ID))};
    });
    // From here on this thread, and all it starts, is on the PC.
    const realnet::RealNetwork net{world, folder / "network", *wire};
    if (!wire->ideal()) std::cerr << "zephyn-network-sandbox: " << net.measured_wire() << '\n';
    world.machine.install("curl", real_geoip(world));

    sandbox::HttpServer server{world.internet};
    sandbox::RelayServer relay{world.machine, world.clock};
    if (!port || !relay_port || !server.listen(static_cast<quint16>(*port)) ||
        !relay.listen(static_cast<quint16>(*relay_port))) {
        std::cerr << "zephyn-network-sandbox: cannot listen on 127.0.0.1:" << argv[1] << " and " << argv[3] << '\n';
        return 1;
    }
    std::cerr << "zephyn-network-sandbox: serving on the PC's 127.0.0.1:" << *port << ", relaying tools on "
              << *relay_port << ", demo account " << sandbox::AuthService::DEMO_EMAIL << " / "
              << sandbox::AuthService::DEMO_PASSWORD << '\n';

    const std::unique_ptr<realnet::Child> client =
        realnet::spawn({.command = {argv + 5, argv + argc}, .log_file = "/dev/stderr"});
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&client] {
        if (!client->running()) QCoreApplication::quit();
    });
    watch.start(WATCH_CLIENT);
    QCoreApplication::exec();
    world.shut_down();
    return 0;
}
