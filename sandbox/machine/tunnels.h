// WireGuard for Windows on the simulated machine: the tunnel services with the configuration each read, the
// tunnels they run and their handshakes, and the programs that a client meets (wireguard.exe, wg.exe, sc.exe, ping).
// As the real ones: an install returns before its service has read the file (as strictly as tunnel_config.cpp says),
// and an uninstall before the service is gone. A handshake needs traffic (a keep-alive or a ping) and a server that
// answers: a fault on "handshake" that matches the endpoint keeps it from answering. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "sandbox/faults.h"
#include "sandbox/machine/machine.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class Tunnels {
public:
    enum class State { start_pending, running, stop_pending, stopped };

    struct Service {
        /// The tunnel's name; the service is "WireGuardTunnel$" and it.
        std::string name;
        State state = State::start_pending;
        /// As the service read it; none before it did.
        std::optional<std::string> config;
        /// Why it stopped by itself.
        std::string failure;
        /// What the service gave the tunnel's adapter from DNS while it runs: the servers, and as search domains the
        /// entries that are no address.
        std::vector<std::string> dns_servers;
        std::vector<std::string> dns_search;
    };

    /// How long a service takes to read its file and bring its tunnel up, and to take it down.
    static constexpr Duration START_TIME = 300ms;
    static constexpr Duration STOP_TIME = 700ms;
    /// The round trip to a server, as ping reports it.
    static constexpr Duration ROUND_TRIP = 23ms;

    /// Puts wireguard.exe and wg.exe into `folder` and the four programs into the machine.
    Tunnels(Clock& clock, Faults& faults, Machine& machine, const std::filesystem::path& folder);

    std::string wireguard_exe() const;
    std::string wg_exe() const;

    /// Every service that is installed, in order of name.
    std::vector<Service> services() const;
    std::optional<Service> service(const std::string& name) const;

    /// A tunnel that runs already, as one left by an earlier run or set up by the user. Throws std::invalid_argument
    /// for a configuration that WireGuard refuses.
    void start_tunnel(const std::string& name, const std::string& config);

    /// The interface addresses, without their prefix length ("127.66.1.2"), of every tunnel that runs and has had a
    /// handshake with a peer: where the server's side of a tunnel can be reached.
    std::vector<std::string> handshaken_addresses() const;

    /// The Endpoint host, without its port, of the first tunnel that runs with a peer whose AllowedIPs take every
    /// address of the family (0.0.0.0/0, or ::/0 for `ipv6`): where the machine's own traffic of that family leaves
    /// it. Nothing while no tunnel does.
    std::optional<std::string> default_route(bool ipv6) const;

    /// What a real network does with the tunnels: told when a service has read its file and brings its tunnel up,
    /// and when the tunnel is down, on the service's own thread with no lock held. A tunnel that `up` throws for
    /// does not come up.
    struct PeerStats {
        /// Seconds since the epoch; 0 before the first.
        std::int64_t latest_handshake = 0;
        std::int64_t received = 0;
        std::int64_t sent = 0;
    };
    struct Observer {
        std::function<void(const std::string& name, const std::string& config)> up;
        std::function<void(const std::string& name)> down;
        /// The real tunnel's figures by the peer's public key, which "wg show" reports instead of simulated ones;
        /// nothing for a tunnel that has no real one. It must not call back into Tunnels.
        std::function<std::optional<std::map<std::string, PeerStats>>(const std::string& name)> stats;
    };
    /// None by default.
    void set_observer(Observer observer);

    /// Whether an administrator has allowed the services to run a configuration's PreUp, PostUp, PreDown and PostDown
    /// commands (as SYSTEM); by default they are skipped, as WireGuard for Windows does.
    void allow_scripts(bool allowed);
    /// Every command that a service ran, in order.
    std::vector<std::string> scripts_run() const;

    /// "address:port", as "wg show" prints an endpoint: a name resolved, an IPv6 address in its shortest form with
    /// its zone. Throws std::invalid_argument for a name that does not resolve.
    static std::string resolve_endpoint(const std::string& endpoint);

private:
    struct Peer {
        std::string public_key;
        std::string preshared_key;
        /// As the file wrote it (the port as a number), and as the service resolved it when it started.
        std::string endpoint;
        std::string resolved;
        /// Masked to their network: "10.66.1.0/24", "fd42::/64", "10.66.1.5/32".
        std::vector<std::string> allowed_ips;
        int keepalive = 0;
        std::optional<WallTime> handshake;
        std::int64_t pings = 0;
    };

    struct Interface {
        std::string private_key;
        std::string public_key;
        int listen_port = 0;
        /// Without their prefix length or zone, in their shortest form.
        std::vector<std::string> addresses;
        /// The servers, and the entries that were no address.
        std::vector<std::string> dns_servers;
        std::vector<std::string> dns_search;
        std::vector<Peer> peers;
        std::vector<std::string> up_scripts;
        std::vector<std::string> down_scripts;
        /// The file's text as the service decoded it, in UTF-8.
        std::string text;
    };

    struct Scripts {
        bool allowed = false;
        std::vector<std::string> run;
    };

    struct Record {
        Service service;
        int id = 0;
        std::filesystem::path config_path;
        bool marked_for_delete = false;
        std::optional<Interface> tunnel;
        std::stop_source stop;
    };

    struct Table {
        std::vector<Record> records;
        int next_id = 1;
    };

    /// The file's bytes as the service reads them, in whichever encoding it finds; throws std::invalid_argument for
    /// what WireGuard refuses to read, or for a name that does not resolve.
    static Interface _parse(std::string_view bytes);
    static Interface _parse_text(std::string_view text);

    int _wireguard(Process& process);
    int _install(Process& process, const std::string& path);
    int _uninstall(Process& process, const std::string& name);
    /// The service's own process, which runs the tunnel until it is told to stop.
    int _tunnel_service(Process& process, const std::string& path);
    bool _bring_up(int id, const std::string& path);
    void _finish(int id, const std::string& failure = {});
    void _run_scripts(const std::vector<std::string>& commands);
    int _wg(Process& process);
    int _sc(Process& process);
    int _ping(Process& process);

    /// Traffic for the peers: each whose server answers has its handshake. Without a peer, the peers that send
    /// keep-alives.
    void _greet(int id, std::optional<std::size_t> peer = std::nullopt);
    /// Lines of "wg show … dump"; each begins with the tunnel's name when `named`.
    std::vector<std::string> _dump(const Record& record, bool named) const;

    Clock& _clock;
    Faults& _faults;
    Machine& _machine;
    const std::filesystem::path _folder;
    Guarded<Table> _table;
    Guarded<Observer> _observer;
    Guarded<Scripts> _scripts;
};

}  // namespace zephyn::sandbox
