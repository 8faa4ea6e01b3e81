#include "sandbox/machine/firewall.h"

#include <QHostAddress>

#include <fmt/format.h>

#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {
namespace {

bool program_matches(const FirewallRule& rule, const Packet& packet) {
    return rule.program == "Any" ||
           equal_ignoring_case(windows_path::normalize(rule.program), windows_path::normalize(packet.program));
}

bool interface_matches(const FirewallRule& rule, const Packet& packet) {
    if (rule.interface_alias.empty()) return true;
    return std::any_of(rule.interface_alias.begin(), rule.interface_alias.end(),
                       [&](const std::string& alias) { return equal_ignoring_case(alias, packet.interface_alias); });
}

/// The profile of the network that carries the traffic: the first with Internet connectivity, else the first.
const ConnectionProfile* traffic_profile(const std::vector<ConnectionProfile>& profiles) {
    for (const ConnectionProfile& profile : profiles) {
        if (profile.ipv4_connectivity == "Internet" || profile.ipv6_connectivity == "Internet") return &profile;
    }
    return profiles.empty() ? nullptr : &profiles.front();
}

std::map<std::string, bool> effective(const std::map<std::string, bool>& local,
                                      const std::map<std::string, std::optional<bool>>& policy) {
    std::map<std::string, bool> result = local;
    for (auto& [name, on] : result) {
        const auto set = policy.find(name);
        if (set != policy.end() && set->second) on = *set->second;
    }
    return result;
}

bool applies(const FirewallRule& rule, const Packet& packet) {
    return rule.enabled && rule.direction == "Outbound" && program_matches(rule, packet) &&
           interface_matches(rule, packet) &&
           (rule.protocol == "Any" || equal_ignoring_case(rule.protocol, packet.protocol)) &&
           (rule.remote_port == "Any" || rule.remote_port == std::to_string(packet.remote_port)) &&
           covers_remote_address(rule.remote_address, packet.remote_address);
}

}  // namespace

bool covers_remote_address(const std::vector<std::string>& remote_address, const std::string& address) {
    const QHostAddress host{QString::fromStdString(address)};
    for (const std::string& entry : remote_address) {
        if (equal_ignoring_case(entry, "Any")) return true;
        if (equal_ignoring_case(entry, "Internet6")) {
            if (host.protocol() == QAbstractSocket::IPv6Protocol && !host.isLoopback() && !host.isLinkLocal()) {
                return true;
            }
            continue;
        }
        const auto subnet = QHostAddress::parseSubnet(QString::fromStdString(entry));
        if (subnet.second >= 0 && host.isInSubnet(subnet)) return true;
        if (QHostAddress{QString::fromStdString(entry)} == host) return true;
    }
    return false;
}

Firewall::Firewall() {
    _state.with([](State& state) { state.adapters = {{"Ethernet", "Intel(R) Ethernet Connection I219-V", "Up", 12}}; });
}

std::vector<FirewallRule> Firewall::rules() const {
    return _state.with([](const State& state) { return state.rules; });
}

std::string Firewall::add(FirewallRule rule) {
    std::string name = _state.with([&](State& state) {
        rule.name = fmt::format("{{{:08x}-5e1f-4c2a-9d3b-{:012x}}}", state.next_id, state.next_id * 7919);
        ++state.next_id;
        state.rules.push_back(rule);
        return rule.name;
    });
    _changed();
    return name;
}

bool Firewall::remove(const std::string& name) {
    const bool removed = _state.with([&](State& state) {
        return std::erase_if(state.rules, [&](const FirewallRule& rule) { return rule.name == name; }) > 0;
    });
    if (removed) _changed();
    return removed;
}

bool Firewall::set_enabled(const std::string& name, bool enabled) {
    const bool found = _state.with([&](State& state) {
        for (FirewallRule& rule : state.rules) {
            if (rule.name != name) continue;
            rule.enabled = enabled;
            return true;
        }
        return false;
    });
    if (found) _changed();
    return found;
}

std::vector<NetAdapter> Firewall::adapters() const {
    auto [adapters, source] = _state.with([](const State& state) {
        return std::pair{state.adapters, state.adapter_source};
    });
    // The source has a lock of its own, which is not taken under this one.
    if (source) {
        for (NetAdapter& adapter : source()) adapters.push_back(std::move(adapter));
    }
    return adapters;
}

void Firewall::set_adapter_source(std::function<std::vector<NetAdapter>()> source) {
    _state.with([&](State& state) { state.adapter_source = std::move(source); });
}

std::vector<NetRoute> Firewall::routes() const {
    return _state.with([](const State& state) { return state.routes; });
}

void Firewall::add_route(NetRoute route) {
    _state.with([&](State& state) { state.routes.push_back(std::move(route)); });
}

bool Firewall::remove_route(const NetRoute& route) {
    return _state.with([&](State& state) { return std::erase(state.routes, route) > 0; });
}

void Firewall::set_adapters(std::vector<NetAdapter> adapters) {
    _state.with([&](State& state) { state.adapters = std::move(adapters); });
}

std::map<std::string, bool> Firewall::profiles() const {
    return _state.with([](const State& state) { return state.profiles; });
}

void Firewall::set_profile(const std::string& profile, bool enabled) {
    _state.with([&](State& state) { state.profiles.at(profile) = enabled; });
    _changed();
}

bool Firewall::service_running() const {
    return _state.with([](const State& state) { return state.service_running; });
}

void Firewall::set_service_running(bool running) {
    _state.with([&](State& state) { state.service_running = running; });
    _changed();
}

std::map<std::string, std::optional<bool>> Firewall::policy_profiles() const {
    return _state.with([](const State& state) { return state.policy_profiles; });
}

void Firewall::set_policy_profile(const std::string& profile, std::optional<bool> enabled) {
    _state.with([&](State& state) { state.policy_profiles.at(profile) = enabled; });
    _changed();
}

std::map<std::string, bool> Firewall::effective_profiles() const {
    return _state.with([](const State& state) { return effective(state.profiles, state.policy_profiles); });
}

std::vector<ConnectionProfile> Firewall::connection_profiles() const {
    return _state.with([](const State& state) { return state.connection_profiles; });
}

void Firewall::set_connection_profiles(std::vector<ConnectionProfile> profiles) {
    _state.with([&](State& state) { state.connection_profiles = std::move(profiles); });
    _changed();
}

std::string Firewall::network_category() const {
    return _state.with([](const State& state) {
        const ConnectionProfile* profile = traffic_profile(state.connection_profiles);
        return profile ? profile->network_category : std::string{};
    });
}

void Firewall::set_network_category(std::string category) {
    _state.with([&](State& state) {
        if (category.empty()) {
            state.connection_profiles.clear();
        } else if (state.connection_profiles.empty()) {
            state.connection_profiles.push_back({.network_category = std::move(category)});
        } else {
            const ConnectionProfile* profile = traffic_profile(state.connection_profiles);
            const auto at = profile - state.connection_profiles.data();
            state.connection_profiles[static_cast<std::size_t>(at)].network_category = std::move(category);
        }
    });
    _changed();
}

bool Firewall::enforcing() const {
    return _state.with([](const State& state) {
        const std::map<std::string, bool> profiles = effective(state.profiles, state.policy_profiles);
        const ConnectionProfile* network = traffic_profile(state.connection_profiles);
        const std::string category = network ? network->network_category : std::string{};
        const std::string profile = category == "DomainAuthenticated" ? "Domain" : category;
        const auto found = profiles.find(profile);
        const bool on = found != profiles.end()
                            ? found->second
                            : std::all_of(profiles.begin(), profiles.end(), [](const auto& p) { return p.second; });
        return state.service_running && on;
    });
}

bool Firewall::passes(const Packet& packet) const {
    if (packet.from_tunnel || !enforcing()) return true;
    const std::vector<FirewallRule> all = rules();
    return std::none_of(all.begin(), all.end(),
                        [&](const FirewallRule& rule) { return rule.action == "Block" && applies(rule, packet); });
}

std::vector<std::string> Firewall::calls() const {
    return _state.with([](const State& state) { return state.calls; });
}

void Firewall::record_call(std::string call) {
    _state.with([&](State& state) { state.calls.push_back(std::move(call)); });
}

void Firewall::set_observer(std::function<void()> observer) {
    _state.with([&](State& state) { state.observer = std::move(observer); });
}

void Firewall::_changed() const {
    const auto observer = _state.with([](const State& state) { return state.observer; });
    if (observer) observer();
}

}  // namespace zephyn::sandbox
