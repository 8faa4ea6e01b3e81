// The simulated Windows Firewall and the network adapters that its rules name: what the PowerShell cmdlets read and
// change, and what tests look at afterwards. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/guarded.h"

namespace zephyn::sandbox {

struct FirewallRule {
    /// The firewall's own identity, unique: "{7d1f…}". Several rules may share a DisplayName.
    std::string name;
    std::string display_name;
    /// "Inbound" or "Outbound".
    std::string direction = "Outbound";
    /// "Allow" or "Block".
    std::string action = "Allow";
    bool enabled = true;
    /// "Any", or the executable's path as given.
    std::string program = "Any";
    /// The adapters' aliases; empty for every adapter.
    std::vector<std::string> interface_alias;
    /// "Any", "TCP", "UDP".
    std::string protocol = "Any";
    /// "Any", or the port.
    std::string remote_port = "Any";
    /// "Any", or keywords, addresses and ranges.
    std::vector<std::string> remote_address{"Any"};
    /// "Any", or a comma-separated list of "Domain", "Private", "Public".
    std::string profile = "Any";

    bool operator==(const FirewallRule&) const = default;
};

struct NetAdapter {
    std::string name;
    std::string interface_description;
    /// "Up", "Disconnected", "Disabled".
    std::string status = "Up";
    /// The interface's index, by which routes name it.
    int if_index = 0;
};

/// One entry of the routing table.
struct NetRoute {
    int interface_index = 0;
    /// "0.0.0.0/0", "::/0", "10.0.0.0/8".
    std::string destination_prefix;
    std::string next_hop = "0.0.0.0";

    bool operator==(const NetRoute&) const = default;
};

/// A network the machine is connected to, as Get-NetConnectionProfile lists it: one per connected adapter, so a
/// second adapter, a virtual switch or a VM's network adds one.
struct ConnectionProfile {
    std::string name = "Network";
    std::string interface_alias = "Ethernet";
    /// "Public", "Private" or "DomainAuthenticated".
    std::string network_category = "Private";
    /// "Disconnected", "NoTraffic", "Subnet", "LocalNetwork" or "Internet".
    std::string ipv4_connectivity = "Internet";
    std::string ipv6_connectivity = "NoTraffic";

    bool operator==(const ConnectionProfile&) const = default;
};

/// One packet on its way out, as far as the rules look at it.
struct Packet {
    std::string program;
    std::string interface_alias;
    std::string protocol = "TCP";
    int remote_port = 443;
    std::string remote_address = "203.0.113.7";
    /// Sent by the tunnel's driver itself, which the firewall does not filter.
    bool from_tunnel = false;
};

class Firewall {
public:
    Firewall();

    std::vector<FirewallRule> rules() const;
    /// Gives the rule its identity and returns it.
    std::string add(FirewallRule rule);
    /// False when no rule has that identity.
    bool remove(const std::string& name);
    bool set_enabled(const std::string& name, bool enabled);

    /// Those set here, then those of the source.
    std::vector<NetAdapter> adapters() const;
    void set_adapters(std::vector<NetAdapter> adapters);
    /// The adapters that come and go with something else, such as the tunnels that run.
    void set_adapter_source(std::function<std::vector<NetAdapter>()> source);

    std::vector<NetRoute> routes() const;
    void add_route(NetRoute route);
    /// False when there is no such route.
    bool remove_route(const NetRoute& route);

    /// The profiles "Domain", "Private" and "Public", and whether each is on in the local store (PersistentStore),
    /// which is what Set-NetFirewallProfile changes.
    std::map<std::string, bool> profiles() const;
    void set_profile(const std::string& profile, bool enabled);
    /// What group policy sets for each profile (the RSOP store): nothing where it leaves the profile NotConfigured.
    std::map<std::string, std::optional<bool>> policy_profiles() const;
    void set_policy_profile(const std::string& profile, std::optional<bool> enabled);
    /// What the firewall applies (the ActiveStore): group policy's setting where it has one, as it outranks the
    /// local one, else the local one.
    std::map<std::string, bool> effective_profiles() const;
    /// The firewall's service, "MpsSvc".
    bool service_running() const;
    void set_service_running(bool running);
    /// In the order Get-NetConnectionProfile lists them; one, "Network" on Ethernet with Internet, by default.
    std::vector<ConnectionProfile> connection_profiles() const;
    void set_connection_profiles(std::vector<ConnectionProfile> profiles);
    /// The category of the network that carries the traffic: the first with Internet connectivity, else the first;
    /// empty for none.
    std::string network_category() const;
    /// Sets that network's category; an empty one leaves the machine with no network.
    void set_network_category(std::string category);

    /// Whether the packet leaves the machine. Block beats Allow; rules that are off count for nothing.
    bool passes(const Packet& packet) const;
    /// Whether the rules count now: the service runs and the effective profile of the network that carries the traffic
    /// is on.
    bool enforcing() const;

    /// The calls of cmdlets that change the machine, as PowerShell bound them, oldest first: what two PowerShells
    /// that run the same script must agree on.
    std::vector<std::string> calls() const;
    void record_call(std::string call);

    /// Called after every change of the rules, profiles or service, on the thread that made it and with no lock
    /// held, so that a real packet filter can follow. None by default.
    void set_observer(std::function<void()> observer);

private:
    struct State {
        std::vector<FirewallRule> rules;
        std::vector<NetAdapter> adapters;
        std::function<std::vector<NetAdapter>()> adapter_source;
        std::vector<NetRoute> routes;
        std::map<std::string, bool> profiles{{"Domain", true}, {"Private", true}, {"Public", true}};
        std::map<std::string, std::optional<bool>> policy_profiles{
            {"Domain", std::nullopt}, {"Private", std::nullopt}, {"Public", std::nullopt}};
        bool service_running = true;
        std::vector<ConnectionProfile> connection_profiles{ConnectionProfile{}};
        std::int64_t next_id = 1;
        std::vector<std::string> calls;
        std::function<void()> observer;
    };

    void _changed() const;

    Guarded<State> _state;
};

/// Whether a rule with these remote addresses covers the address: "Any", "Internet6", an address, or a range
/// "2000::/3" of the same family.
bool covers_remote_address(const std::vector<std::string>& remote_address, const std::string& address);

}  // namespace zephyn::sandbox
