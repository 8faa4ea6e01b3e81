#include "tests/powershell/stand_in_machine.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "sandbox/powershell/interpreter.h"
#include "sandbox/powershell/wildcard.h"
#include "support/text.h"

namespace zephyn {
namespace {

using nlohmann::json;
using namespace sandbox::powershell;

Value from_wire(const json& item) {
    if (item.is_null()) return {};
    if (item.is_boolean()) return item.get<bool>();
    if (item.is_number_integer()) return item.get<std::int64_t>();
    if (item.is_string()) return item.get<std::string>();
    if (item.is_array()) {
        Items items;
        for (const json& each : item) items.push_back(from_wire(each));
        return Value{std::move(items)};
    }
    Object object{item.value("type", std::string{}), {}};
    for (const json& property : item.value("properties", json::array())) {
        object.properties.emplace_back(property.value("name", std::string{}),
                                       from_wire(property.value("value", json{})));
    }
    return std::make_shared<const Object>(std::move(object));
}

json to_wire(const Value& value) {
    if (value.is_null()) return nullptr;
    if (const auto* b = std::get_if<bool>(&value.data)) return *b;
    if (const auto* n = std::get_if<std::int64_t>(&value.data)) return *n;
    if (const auto* s = std::get_if<std::string>(&value.data)) return *s;
    if (const EnumValue* member = value.enum_member()) {
        return {{"enum", member->type}, {"name", member->name}, {"value", member->number}};
    }
    if (const Items* items = value.array()) {
        json list = json::array();
        for (const Value& item : *items) list.push_back(to_wire(item));
        return list;
    }
    if (const Object* object = value.object()) {
        json properties = json::array();
        for (const auto& [name, each] : object->properties)
            properties.push_back({{"name", name}, {"value", to_wire(each)}});
        return {{"type", object->type}, {"properties", properties}};
    }
    return value.text();
}

/// The names that patterns of the kind are matched against.
std::vector<std::string> names_of(const sandbox::World& world, const std::string& kind) {
    std::vector<std::string> names;
    if (kind == "rules") {
        for (const sandbox::FirewallRule& rule : world.firewall.rules()) names.push_back(rule.display_name);
    } else if (kind == "adapters") {
        for (const sandbox::NetAdapter& adapter : world.firewall.adapters()) names.push_back(adapter.name);
    }
    return names;
}

/// The names that the sandbox's wildcard matching takes for the pattern; nothing where it refuses the pattern.
std::optional<std::vector<std::string>> sandbox_matches(const std::vector<std::string>& names,
                                                        const std::string& pattern) {
    std::vector<std::string> matched;
    try {
        for (const std::string& name : names) {
            if (wildcard_match(pattern, name)) matched.push_back(name);
        }
    } catch (const WildcardError&) {
        return std::nullopt;
    }
    return matched;
}

std::string listed(const std::optional<std::vector<std::string>>& names) {
    return names ? "[" + join(*names, "|") + "]" : "refused";
}

}  // namespace

StandInMachine::StandInMachine() {
    _socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_socket, 64) != 0 || ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread{[this] { _serve(); }};
}

StandInMachine::~StandInMachine() {
    _stopping = true;
    if (_socket >= 0) ::shutdown(_socket, SHUT_RDWR);
    if (_thread.joinable()) _thread.join();
    if (_socket >= 0) ::close(_socket);
}

void StandInMachine::add(const std::string& id, sandbox::World& world) {
    const std::lock_guard lock{_mutex};
    _worlds[id] = &world;
}

void StandInMachine::forget(const std::string& id) {
    const std::lock_guard lock{_mutex};
    _worlds.erase(id);
}

std::vector<std::string> StandInMachine::disagreements() const {
    const std::lock_guard lock{_mutex};
    return _disagreements;
}

void StandInMachine::_serve() {
    while (!_stopping) {
        const int connection = ::accept(_socket, nullptr, nullptr);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        while (!request.ends_with('\n')) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string reply = answer(request) + "\n";
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t wrote = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
        ::close(connection);
    }
}

std::string StandInMachine::answer(const std::string& request_text) {
    json reply{{"output", json::array()}, {"errors", json::array()}, {"terminating", nullptr}};
    try {
        const json request = json::parse(request_text);
        sandbox::World* world = nullptr;
        {
            const std::lock_guard lock{_mutex};
            const auto found = _worlds.find(request.at("world").get<std::string>());
            if (found != _worlds.end()) world = found->second;
        }
        if (!world) throw std::runtime_error{"no such world"};
        if (request.contains("names")) return json{{"names", names_of(*world, request.at("names"))}}.dump();
        const json wildcards = request.value("wildcards", json::object());
        for (const auto& [parameter, patterns] : wildcards.items()) {
            for (const json& each : patterns) {
                const std::string pattern = each.at("pattern");
                const auto ours = sandbox_matches(names_of(*world, each.at("kind")), pattern);
                const json& theirs = each.at("matched");
                const auto real =
                    theirs.is_null() ? std::nullopt : std::optional{theirs.get<std::vector<std::string>>()};
                if (ours == real) continue;
                const std::lock_guard lock{_mutex};
                _disagreements.push_back(fmt::format("{} -{} '{}': PowerShell matches {}, the sandbox {}",
                                                     request.at("cmdlet").get<std::string>(), parameter, pattern,
                                                     listed(real), listed(ours)));
            }
        }
        std::vector<std::string> errors;
        Host host{world->firewall,
                  world->scheduled_tasks,
                  world->faults,
                  world->clock,
                  {},
                  [](const std::string&) {},
                  [&](const std::string& message) { errors.push_back(message); }};
        Session session{host};
        const std::map<std::string, Cmdlet> cmdlets = standard_cmdlets();
        const auto found = cmdlets.find(to_lower(request.at("cmdlet").get<std::string>()));
        if (found == cmdlets.end()) throw PsError{"The sandbox has no such cmdlet.", false};
        const Cmdlet& cmdlet = found->second;
        Invocation invocation{cmdlet.name, cmdlet.name, {}, {}, {}, session};
        for (const auto& [name, value] : request.at("bound").items()) {
            if (std::find(cmdlet.parameters.begin(), cmdlet.parameters.end(), name) == cmdlet.parameters.end()) {
                throw PsError{fmt::format("The sandbox's {} has no parameter {}.", cmdlet.name, name), false};
            }
            invocation.named.emplace(name, from_wire(value));
        }
        for (const json& item : request.at("input")) invocation.input.push_back(from_wire(item));
        for (const Value& item : call_cmdlet(cmdlet, invocation)) reply["output"].push_back(to_wire(item));
        reply["errors"] = errors;
    } catch (const std::exception& error) {
        reply["terminating"] = error.what();
    }
    return reply.dump();
}

}  // namespace zephyn
