// The cmdlets that our scripts call, over the simulated firewall. Each binds and checks its arguments as strictly as
// Windows does, so that a script that Windows would refuse fails here too.
#include <QHostAddress>

#include <fmt/format.h>

#include "sandbox/powershell/interpreter.h"
#include "sandbox/powershell/wildcard.h"
#include "support/text.h"

namespace zephyn::sandbox::powershell {
namespace {

constexpr std::string_view RULE_TYPE = "MSFT_NetFirewallRule";

[[noreturn]] void refuse_argument(const std::string& parameter, const std::string& message) {
    throw PsError{fmt::format("Cannot validate argument on parameter '{}'. {}", parameter, message), false};
}

std::string choose(const Invocation& call, const std::string& parameter, const std::vector<std::string>& choices) {
    const std::string given = call.get(parameter).text();
    for (const std::string& choice : choices) {
        if (equal_ignoring_case(choice, given)) return choice;
    }
    refuse_argument(parameter,
                    fmt::format("The argument \"{}\" does not belong to the set \"{}\".", given, join(choices, ",")));
}

std::vector<std::string> texts(const Value& value) {
    std::vector<std::string> result;
    for (const Value& item : value.enumerate()) result.push_back(item.text());
    return result;
}

/// The member of the enum by its name, from the table of the enum's members and numbers.
Value member(std::string_view type, const std::vector<std::pair<std::string, std::int64_t>>& members,
             std::string_view name) {
    for (const auto& [each, number] : members) {
        if (each == name) return EnumValue{std::string{type}, each, number};
    }
    throw std::logic_error{fmt::format("{} has no member {}", type, name)};
}

// The numbers are those of the cmdlets' own enums (NetSecurity's Enabled, Direction, Action, Profile and
// GpoBoolean, NetConnection's NetworkCategory and connectivity, .NET's ServiceControllerStatus).
Value enabled_member(bool enabled) {
    return member("Enabled", {{"True", 1}, {"False", 2}}, enabled ? "True" : "False");
}

Value gpo_boolean(std::optional<bool> enabled) {
    return member("GpoBoolean", {{"False", 0}, {"True", 1}, {"NotConfigured", 2}},
                  !enabled   ? "NotConfigured"
                  : *enabled ? "True"
                             : "False");
}

/// "Any", or the profiles joined by ", ", as a flags enum prints them.
Value profile_flags(const std::string& profiles) {
    std::int64_t number = 0;
    for (const std::string& name : split(profiles, ", ")) {
        if (name == "Domain") number |= 1;
        if (name == "Private") number |= 2;
        if (name == "Public") number |= 4;
    }
    return EnumValue{"Profile", profiles, number};
}

Value rule_object(const FirewallRule& rule) {
    return std::make_shared<const Object>(
        Object{std::string{RULE_TYPE},
               {{"Name", rule.name},
                {"DisplayName", rule.display_name},
                {"Direction", member("Direction", {{"Inbound", 1}, {"Outbound", 2}}, rule.direction)},
                {"Action", member("Action", {{"NotConfigured", 0}, {"Allow", 2}, {"Block", 4}}, rule.action)},
                {"Enabled", enabled_member(rule.enabled)},
                {"Profile", profile_flags(rule.profile)}}});
}

Value adapter_object(const NetAdapter& adapter) {
    return std::make_shared<const Object>(Object{"MSFT_NetAdapter",
                                                 {{"Name", adapter.name},
                                                  {"InterfaceAlias", adapter.name},
                                                  {"InterfaceDescription", adapter.interface_description},
                                                  {"Status", adapter.status},
                                                  {"ifIndex", static_cast<std::int64_t>(adapter.if_index)}}});
}

std::string not_found(std::string_view type, std::string_view property, std::string_view value) {
    return fmt::format(
        "No {} objects found with property '{}' equal to '{}'.  Verify the value of the property and "
        "retry.",
        type, property, value);
}

/// The names that match each pattern, in the order of `names`. A pattern without wildcards that matches nothing is
/// an error of its own, as the CIM cmdlets report it.
template <typename Thing, typename NameOf>
std::vector<Thing> select_by_patterns(Invocation& call, const std::vector<Thing>& things, const Value& patterns,
                                      std::string_view type, std::string_view property, NameOf name_of) {
    std::vector<Thing> selected;
    std::vector<bool> taken(things.size(), false);
    for (const std::string& pattern : texts(patterns)) {
        bool any = false;
        try {
            for (std::size_t i = 0; i < things.size(); ++i) {
                if (!wildcard_match(pattern, name_of(things[i]))) continue;
                any = true;
                if (!taken[i]) selected.push_back(things[i]);
                taken[i] = true;
            }
        } catch (const WildcardError& error) {
            call.error(error.what());
            continue;
        }
        if (!any && !has_wildcards(pattern)) call.error(not_found(type, property, pattern));
    }
    return selected;
}

/// The rules that the call means: those piped in, or those of -DisplayName.
std::vector<std::string> target_rules(Invocation& call) {
    std::vector<std::string> names;
    if (call.has("DisplayName")) {
        const auto rules =
            select_by_patterns(call, call.host().firewall.rules(), call.get("DisplayName"), RULE_TYPE, "DisplayName",
                               [](const FirewallRule& rule) { return rule.display_name; });
        for (const FirewallRule& rule : rules) names.push_back(rule.name);
        return names;
    }
    for (const Value& item : call.input) {
        const Object* object = item.object();
        if (!object || object->type != RULE_TYPE) {
            throw PsError{
                fmt::format("The input object cannot be bound to any parameters for the command '{}'.", call.name),
                false};
        }
        names.push_back(object->get("Name").text());
    }
    // Given neither names nor objects, the cmdlet's default parameter set is GetAll: every rule. (Piped nothing, it
    // is not run at all.)
    if (call.input.empty()) {
        for (const FirewallRule& rule : call.host().firewall.rules()) names.push_back(rule.name);
    }
    return names;
}

Items get_rule(Invocation& call) {
    std::vector<FirewallRule> rules = call.host().firewall.rules();
    if (call.has("DisplayName")) {
        rules = select_by_patterns(call, rules, call.get("DisplayName"), RULE_TYPE, "DisplayName",
                                   [](const FirewallRule& rule) { return rule.display_name; });
    }
    Items output;
    for (const FirewallRule& rule : rules) output.push_back(rule_object(rule));
    return output;
}

bool valid_remote_address(const std::string& entry) {
    for (const char* keyword : {"Any", "Internet4", "Internet6", "LocalSubnet", "LocalSubnet4", "LocalSubnet6",
                                "Intranet", "DNS", "DHCP", "DefaultGateway"}) {
        if (equal_ignoring_case(entry, keyword)) return true;
    }
    const QString text = QString::fromStdString(entry);
    return !QHostAddress{text}.isNull() || QHostAddress::parseSubnet(text).second >= 0;
}

Items new_rule(Invocation& call) {
    FirewallRule rule;
    rule.display_name = call.get("DisplayName").text();
    if (rule.display_name.empty()) refuse_argument("DisplayName", "The argument is null or empty.");
    if (call.has("Direction")) rule.direction = choose(call, "Direction", {"Inbound", "Outbound"});
    if (call.has("Action")) rule.action = choose(call, "Action", {"NotConfigured", "Allow", "Block"});
    if (call.has("Enabled")) rule.enabled = choose(call, "Enabled", {"True", "False"}) == "True";
    if (call.has("Profile")) {
        std::vector<std::string> profiles;
        for (const std::string& profile : texts(call.get("Profile"))) {
            bool known = false;
            for (const char* choice : {"Any", "Domain", "Private", "Public"}) {
                if (equal_ignoring_case(profile, choice)) {
                    profiles.emplace_back(choice);
                    known = true;
                }
            }
            if (!known) refuse_argument("Profile", fmt::format("The argument \"{}\" is not a profile.", profile));
        }
        rule.profile = join(profiles, ", ");
    }
    if (call.has("Program")) {
        rule.program = call.get("Program").text();
        if (rule.program.empty()) refuse_argument("Program", "The argument is null or empty.");
    }
    if (call.has("Protocol")) rule.protocol = choose(call, "Protocol", {"Any", "TCP", "UDP", "ICMPv4", "ICMPv6"});
    if (call.has("RemotePort")) {
        const std::string port = call.get("RemotePort").text();
        const auto number = parse_integer(port);
        if (!number || *number < 0 || *number > 65535) refuse_argument("RemotePort", "The port is not valid.");
        if (rule.protocol != "TCP" && rule.protocol != "UDP") {
            call.error("The port filter requires the protocol TCP or UDP.");
            return {};
        }
        rule.remote_port = std::to_string(*number);
    }
    if (call.has("RemoteAddress")) {
        rule.remote_address = texts(call.get("RemoteAddress"));
        for (const std::string& entry : rule.remote_address) {
            if (!valid_remote_address(entry)) {
                call.error(fmt::format("The address is invalid: {}", entry));
                return {};
            }
        }
    }
    if (call.has("InterfaceAlias")) {
        for (const std::string& pattern : texts(call.get("InterfaceAlias"))) {
            const auto adapters = select_by_patterns(call, call.host().firewall.adapters(), pattern, "MSFT_NetAdapter",
                                                     "InterfaceAlias", [](const NetAdapter& a) { return a.name; });
            if (adapters.empty()) {
                if (has_wildcards(pattern)) call.error(not_found("MSFT_NetAdapter", "InterfaceAlias", pattern));
                return {};
            }
            for (const NetAdapter& adapter : adapters) rule.interface_alias.push_back(adapter.name);
        }
    }
    rule.name = call.host().firewall.add(rule);
    return {rule_object(rule)};
}

Items set_rule(Invocation& call) {
    const std::vector<std::string> names = target_rules(call);
    if (!call.has("Enabled")) return {};
    const bool enabled = choose(call, "Enabled", {"True", "False"}) == "True";
    for (const std::string& name : names) {
        if (!call.host().firewall.set_enabled(name, enabled)) call.error(not_found(RULE_TYPE, "Name", name));
    }
    return {};
}

Items remove_rule(Invocation& call) {
    for (const std::string& name : target_rules(call)) {
        if (!call.host().firewall.remove(name)) call.error(not_found(RULE_TYPE, "Name", name));
    }
    return {};
}

Items get_adapter(Invocation& call) {
    std::vector<NetAdapter> adapters = call.host().firewall.adapters();
    if (call.has("Name")) {
        adapters = select_by_patterns(call, adapters, call.get("Name"), "MSFT_NetAdapter", "Name",
                                      [](const NetAdapter& adapter) { return adapter.name; });
    }
    Items output;
    for (const NetAdapter& adapter : adapters) output.push_back(adapter_object(adapter));
    return output;
}

constexpr std::string_view ROUTE_TYPE = "MSFT_NetRoute";

/// The routes that the call's CIM query finds: those of -InterfaceIndex and of -DestinationPrefix (wildcards), where
/// given. A query that finds none is an error, as the CIM cmdlets report it.
std::vector<NetRoute> queried_routes(Invocation& call) {
    std::vector<NetRoute> routes = call.host().firewall.routes();
    if (call.has("InterfaceIndex")) {
        const std::vector<std::string> indexes = texts(call.get("InterfaceIndex"));
        std::erase_if(routes, [&](const NetRoute& route) {
            return std::find(indexes.begin(), indexes.end(), std::to_string(route.interface_index)) == indexes.end();
        });
    }
    if (call.has("DestinationPrefix")) {
        const std::vector<std::string> prefixes = texts(call.get("DestinationPrefix"));
        std::erase_if(routes, [&](const NetRoute& route) {
            return std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
                return wildcard_match(prefix, route.destination_prefix);
            });
        });
    }
    if (routes.empty()) {
        call.error(
            "No matching MSFT_NetRoute objects found by CIM query for instances of the "
            "ROOT/StandardCimv2/MSFT_NetRoute class on the  CIM server.");
    }
    return routes;
}

Items get_route(Invocation& call) {
    const std::vector<NetRoute> routes = queried_routes(call);
    Items output;
    for (const NetRoute& route : routes) {
        output.push_back(
            std::make_shared<const Object>(Object{std::string{ROUTE_TYPE},
                                                  {{"ifIndex", static_cast<std::int64_t>(route.interface_index)},
                                                   {"DestinationPrefix", route.destination_prefix},
                                                   {"NextHop", route.next_hop}}}));
    }
    return output;
}

Items remove_route(Invocation& call) {
    // Given no routes, its default parameter set is ByName: every route that -DestinationPrefix names (every route
    // at all without it, as "Remove-NetRoute" alone removes the whole table). Piped nothing, it is not run.
    if (call.input.empty()) {
        for (const NetRoute& route : queried_routes(call)) call.host().firewall.remove_route(route);
        return {};
    }
    for (const Value& item : call.input) {
        const Object* object = item.object();
        if (!object || object->type != ROUTE_TYPE) {
            throw PsError{
                fmt::format("The input object cannot be bound to any parameters for the command '{}'.", call.name),
                false};
        }
        const NetRoute route{static_cast<int>(parse_integer(object->get("ifIndex").text()).value_or(-1)),
                             object->get("DestinationPrefix").text(), object->get("NextHop").text()};
        if (!call.host().firewall.remove_route(route))
            call.error(not_found(ROUTE_TYPE, "DestinationPrefix", route.destination_prefix));
    }
    return {};
}

Items get_scheduled_task(Invocation& call) {
    std::vector<ScheduledTasks::Task> tasks = call.host().scheduled_tasks.tasks();
    if (call.has("TaskName")) {
        tasks = select_by_patterns(call, tasks, call.get("TaskName"), "MSFT_ScheduledTask", "TaskName",
                                   [](const ScheduledTasks::Task& task) { return task.name; });
    }
    Items output;
    for (const ScheduledTasks::Task& task : tasks) {
        output.push_back(
            std::make_shared<const Object>(Object{"MSFT_ScheduledTask",
                                                  {{"TaskName", task.name},
                                                   {"TaskPath", std::string{"\\"}},
                                                   {"State", std::string{task.enabled ? "Ready" : "Disabled"}}}}));
    }
    return output;
}

Items write_output(Invocation& call) {
    Items output = call.input;
    for (const Value& value : call.positional) {
        for (const Value& item : value.enumerate()) output.push_back(item);
    }
    return output;
}

const Value& block_argument(const Invocation& call) {
    if (call.positional.empty()) throw PsError{fmt::format("{}: a script block is needed.", call.name), false};
    return call.positional.front();
}

Items for_each(Invocation& call) {
    Items output;
    for (const Value& item : call.input) {
        Items produced = call.run_block(block_argument(call), item);
        output.insert(output.end(), produced.begin(), produced.end());
    }
    return output;
}

Items where(Invocation& call) {
    Items kept;
    for (const Value& item : call.input) {
        Items verdict = call.run_block(block_argument(call), item);
        if (Value{verdict}.truthy()) kept.push_back(item);
    }
    return kept;
}

Items select(Invocation& call) {
    const auto first = call.has("First") ? parse_integer(call.get("First").text()) : std::optional<std::int64_t>{};
    if (call.has("First") && (!first || *first < 0)) refuse_argument("First", "The argument is not a count.");
    Items output;
    for (const Value& item : call.input) {
        if (first && std::ssize(output) >= *first) break;
        if (!call.has("ExpandProperty")) {
            output.push_back(item);
            continue;
        }
        const std::string property = call.get("ExpandProperty").text();
        const Object* object = item.object();
        const Value value = object ? object->get(property) : Value{};
        if (value.is_null()) {
            call.error(fmt::format("Property \"{}\" cannot be found.", property));
            continue;
        }
        output.push_back(value);
    }
    return output;
}

Items measure(Invocation& call) {
    return {std::make_shared<const Object>(
        Object{"GenericMeasureInfo", {{"Count", static_cast<std::int64_t>(call.input.size())}}})};
}

/// The one service of our machine; an unknown one is a non-terminating error, as Get-Service and Start-Service
/// report it (the script goes on, and -ErrorAction governs it).
std::optional<std::string> service_name(Invocation& call) {
    const std::string name = call.get("Name").text();
    if (!equal_ignoring_case(name, "MpsSvc")) {
        call.error(fmt::format("Cannot find any service with service name '{}'.", name));
        return std::nullopt;
    }
    return "MpsSvc";
}

Items get_service(Invocation& call) {
    const auto found = service_name(call);
    if (!found) return {};
    const std::string& name = *found;
    const bool running = call.host().firewall.service_running();
    return {std::make_shared<const Object>(Object{
        "ServiceController",
        {{"Name", name},
         {"Status",
          member("ServiceControllerStatus", {{"Stopped", 1}, {"Running", 4}}, running ? "Running" : "Stopped")}}})};
}

Items start_service(Invocation& call) {
    if (!service_name(call)) return {};
    call.host().firewall.set_service_running(true);
    return {};
}

Value connectivity(const std::string& level) {
    return member("NetworkConnectivityLevel",
                  {{"Disconnected", 0}, {"NoTraffic", 1}, {"Subnet", 2}, {"LocalNetwork", 3}, {"Internet", 4}}, level);
}

Items get_connection_profile(Invocation& call) {
    Items output;
    for (const ConnectionProfile& profile : call.host().firewall.connection_profiles()) {
        output.push_back(std::make_shared<const Object>(Object{
            "MSFT_NetConnectionProfile",
            {{"Name", profile.name},
             {"InterfaceAlias", profile.interface_alias},
             {"NetworkCategory", member("NetworkCategory", {{"Public", 0}, {"Private", 1}, {"DomainAuthenticated", 2}},
                                        profile.network_category)},
             {"IPv4Connectivity", connectivity(profile.ipv4_connectivity)},
             {"IPv6Connectivity", connectivity(profile.ipv6_connectivity)}}}));
    }
    return output;
}

/// The store that -PolicyStore names: the local one (PersistentStore) by default, group policy's (RSOP), or what
/// the firewall applies (ActiveStore). Those are the ones our machine has.
std::string policy_store(const Invocation& call, std::vector<std::string> stores) {
    return call.has("PolicyStore") ? choose(call, "PolicyStore", stores) : "PersistentStore";
}

Items get_firewall_profile(Invocation& call) {
    const Firewall& firewall = call.host().firewall;
    const std::string store = policy_store(call, {"PersistentStore", "ActiveStore", "RSOP"});
    std::map<std::string, std::optional<bool>> profiles;
    if (store == "RSOP") {
        profiles = firewall.policy_profiles();
    } else {
        for (const auto& [name, on] : store == "ActiveStore" ? firewall.effective_profiles() : firewall.profiles()) {
            profiles.emplace(name, on);
        }
    }
    Items output;
    for (const auto& [name, enabled] : profiles) {
        output.push_back(std::make_shared<const Object>(
            Object{"MSFT_NetFirewallProfile", {{"Name", name}, {"Enabled", gpo_boolean(enabled)}}}));
    }
    return output;
}

Items set_firewall_profile(Invocation& call) {
    // Only the local store is ours to change; group policy's is the domain's, and the active one is computed.
    policy_store(call, {"PersistentStore"});
    const bool enabled = choose(call, "Enabled", {"True", "False"}) == "True";
    for (const std::string& profile : texts(call.get("Name"))) {
        bool known = false;
        for (const char* choice : {"Domain", "Private", "Public"}) {
            if (!equal_ignoring_case(profile, choice)) continue;
            call.host().firewall.set_profile(choice, enabled);
            known = true;
        }
        if (!known) refuse_argument("Profile", fmt::format("The argument \"{}\" is not a profile.", profile));
    }
    return {};
}

void add(std::map<std::string, Cmdlet>& table, Cmdlet cmdlet) {
    const std::string key = to_lower(cmdlet.name);
    table.emplace(key, std::move(cmdlet));
}

}  // namespace

std::map<std::string, Cmdlet> standard_cmdlets() {
    constexpr auto MANY = std::numeric_limits<std::size_t>::max();
    std::map<std::string, Cmdlet> table;
    add(table, {"Get-NetFirewallRule", {"DisplayName"}, 0, false, get_rule});
    add(table, {"New-NetFirewallRule",
                {"DisplayName", "Direction", "Action", "Enabled", "Profile", "Program", "Protocol", "RemotePort",
                 "RemoteAddress", "InterfaceAlias"},
                0,
                false,
                new_rule});
    add(table, {"Set-NetFirewallRule", {"DisplayName", "Enabled"}, 0, true, set_rule, {}, {}, true});
    add(table, {"Remove-NetFirewallRule", {"DisplayName"}, 0, true, remove_rule, {}, {}, true});
    // A bare argument binds where the real syntax shows a position: Get-NetAdapter's [[-Name]], Get-NetRoute's and
    // Remove-NetRoute's [[-DestinationPrefix]], Get-Service's and Start-Service's [-Name]. New-NetFirewallRule and
    // Get-NetConnectionProfile take parameters by name only, and refuse it.
    add(table, {"Get-NetAdapter", {"Name"}, 0, false, get_adapter, "Name"});
    add(table, {"Get-NetRoute", {"InterfaceIndex", "DestinationPrefix"}, 0, false, get_route, "DestinationPrefix"});
    add(table, {"Remove-NetRoute",
                {"DestinationPrefix", "Confirm"},
                0,
                true,
                remove_route,
                "DestinationPrefix",
                {},
                true,
                true});
    add(table, {"Get-ScheduledTask", {"TaskName"}, 0, false, get_scheduled_task});
    add(table, {"Write-Output", {}, MANY, true, write_output});
    add(table, {"Out-Null", {}, 0, true, [](Invocation&) { return Items{}; }});
    add(table, {"ForEach-Object", {}, 1, true, for_each});
    add(table, {"Where-Object", {}, 1, true, where});
    add(table, {"Select-Object", {"ExpandProperty", "First"}, 0, true, select});
    add(table, {"Measure-Object", {}, 0, true, measure});
    add(table, {"Get-Service", {"Name"}, 0, false, get_service, "Name"});
    add(table, {"Start-Service", {"Name"}, 0, false, start_service, "Name"});
    add(table, {"Get-NetConnectionProfile", {}, 0, false, get_connection_profile});
    add(table, {"Get-NetFirewallProfile",
                {"Name", "PolicyStore"},
                0,
                false,
                get_firewall_profile,
                "Name",
                {{"Profile", "Name"}}});
    add(table, {"Set-NetFirewallProfile",
                {"Name", "Enabled", "PolicyStore"},
                0,
                false,
                set_firewall_profile,
                "Name",
                {{"Profile", "Name"}}});
    return table;
}

}  // namespace zephyn::sandbox::powershell
