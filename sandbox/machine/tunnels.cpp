#include "sandbox/machine/tunnels.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "sandbox/backend/slot_pool.h"
#include "support/cancel.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t KEY_BYTES = 32;
/// Where the listen ports of tunnels that name none begin.
constexpr int FIRST_PORT = 51000;

bool valid_name(std::string_view name) {
    constexpr std::size_t LONGEST = 32;
    return !name.empty() && name.size() <= LONGEST && std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || contains("_=+.-", {&c, 1});
    });
}

std::optional<std::string> decoded_key(std::string_view text) {
    std::optional<std::string> key = from_base64(text);
    if (!key || key->size() != KEY_BYTES) return std::nullopt;
    return key;
}

std::string tunnel_name(const std::string& config_path) {
    const std::string file = windows_path::file_name(config_path);
    return to_lower(file).ends_with(".conf") ? file.substr(0, file.size() - 5) : std::string{};
}

int number_in(const std::string& key, const std::string& value, std::int64_t low, std::int64_t high) {
    const std::optional<std::int64_t> number = parse_integer(value);
    if (!number || *number < low || *number > high) throw std::invalid_argument{"Invalid " + key + ": " + value};
    return static_cast<int>(*number);
}

std::string key_in(const std::string& key, const std::string& value) {
    if (!decoded_key(value)) throw std::invalid_argument{"Invalid " + key};
    return value;
}

}  // namespace

Tunnels::Tunnels(Clock& clock, Faults& faults, Machine& machine, const std::filesystem::path& folder)
    : _clock{clock}, _faults{faults}, _machine{machine}, _folder{folder} {
    create_folders(_folder / "Data");
    write_file(to_path(wireguard_exe()), "");
    write_file(to_path(wg_exe()), "");
    _machine.install("wireguard", [this](Process& process) { return _wireguard(process); });
    _machine.install("wg", [this](Process& process) { return _wg(process); });
    _machine.install("sc", [this](Process& process) { return _sc(process); });
    _machine.install("ping", [this](Process& process) { return _ping(process); });
}

std::string Tunnels::wireguard_exe() const {
    return path_text(_folder / "wireguard.exe");
}

std::string Tunnels::wg_exe() const {
    return path_text(_folder / "wg.exe");
}

std::vector<Tunnels::Service> Tunnels::services() const {
    std::vector<Service> found = _table.with([](const Table& table) {
        std::vector<Service> services;
        for (const Record& record : table.records) services.push_back(record.service);
        return services;
    });
    std::ranges::sort(found, {}, &Service::name);
    return found;
}

std::optional<Tunnels::Service> Tunnels::service(const std::string& name) const {
    for (const Service& service : services()) {
        if (service.name == name) return service;
    }
    return std::nullopt;
}

Tunnels::Interface Tunnels::_parse(std::string_view text) {
    enum class Section { none, interface, peer };
    Section section = Section::none;
    Interface config;
    bool had_interface = false;
    for (const std::string& raw_line : split_lines(text)) {
        const std::string line = trim(raw_line.substr(0, raw_line.find('#')));
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            const std::string name = to_lower(line);
            if (name == "[interface]" && !had_interface) {
                section = Section::interface;
                had_interface = true;
            } else if (name == "[peer]") {
                section = Section::peer;
                config.peers.emplace_back();
            } else {
                throw std::invalid_argument{"Invalid section: " + line};
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) throw std::invalid_argument{"Config key is missing an equals separator"};
        const std::string key = trim(line.substr(0, equals));
        const std::string lower = to_lower(key);
        const std::string value = trim(line.substr(equals + 1));
        if (section == Section::interface) {
            if (lower == "privatekey") {
                config.private_key = key_in(key, value);
            } else if (lower == "listenport") {
                config.listen_port = number_in(key, value, 0, 65535);
            } else if (lower == "address") {
                for (const std::string& address : split(value, ",")) {
                    if (!trim(address).empty()) config.addresses.push_back(trim(address.substr(0, address.find('/'))));
                }
            } else if (lower == "mtu") {
                number_in(key, value, 576, 65535);
            } else if (!contains(" address dns table preup postup predown postdown ", " " + lower + " ")) {
                // As strict as WireGuard: a key it does not know stops the service.
                throw std::invalid_argument{"Invalid key for [Interface] section: " + key};
            }
        } else if (section == Section::peer) {
            Peer& peer = config.peers.back();
            if (lower == "publickey") {
                peer.public_key = key_in(key, value);
            } else if (lower == "presharedkey") {
                peer.preshared_key = key_in(key, value);
            } else if (lower == "endpoint") {
                peer.endpoint = value;
            } else if (lower == "persistentkeepalive") {
                peer.keepalive = value == "off" ? 0 : number_in(key, value, 0, 65535);
            } else if (lower == "allowedips") {
                // Every line adds to the peer's ranges.
                for (const std::string& range : split(value, ",")) {
                    if (!trim(range).empty()) peer.allowed_ips.push_back(trim(range));
                }
            } else {
                throw std::invalid_argument{"Invalid key for [Peer] section: " + key};
            }
        } else {
            throw std::invalid_argument{"Line must occur in a section"};
        }
    }
    if (config.private_key.empty()) throw std::invalid_argument{"An interface must have a private key"};
    for (const Peer& peer : config.peers) {
        if (peer.public_key.empty()) throw std::invalid_argument{"A peer must have a public key"};
    }
    config.public_key = wireguard_public_key(config.private_key);
    return config;
}

void Tunnels::start_tunnel(const std::string& name, const std::string& config) {
    if (!valid_name(name)) throw std::invalid_argument{"Tunnel name is not valid"};
    Interface tunnel = _parse(config);
    const std::filesystem::path path = _folder / "Data" / to_path(name + ".conf");
    write_file(path, config);
    const int id = _table.with([&](Table& table) {
        if (std::ranges::any_of(table.records, [&](const Record& record) { return record.service.name == name; })) {
            throw std::invalid_argument{"Tunnel already installed"};
        }
        const int new_id = table.next_id++;
        if (tunnel.listen_port == 0) tunnel.listen_port = FIRST_PORT + new_id;
        table.records.push_back({.service = {name, State::running, config, {}},
                                 .id = new_id,
                                 .config_path = path,
                                 .tunnel = std::move(tunnel)});
        return new_id;
    });
    if (const auto up = _observer.get().up) up(name, config);
    _machine.start({wireguard_exe(), "/tunnelservice", path_text(path)});
    _greet(id);
}

int Tunnels::_wireguard(Process& process) {
    const Arguments& args = process.command;
    if (args.size() == 3 && args[1] == "/installtunnelservice") return _install(process, args[2]);
    if (args.size() == 3 && args[1] == "/uninstalltunnelservice") return _uninstall(process, args[2]);
    if (args.size() == 3 && args[1] == "/tunnelservice") return _tunnel_service(process, args[2]);
    process.print_error("Usage: wireguard.exe [/installtunnelservice CONFIG_PATH | /uninstalltunnelservice NAME]\n");
    return 1;
}

int Tunnels::_install(Process& process, const std::string& path) {
    const std::string name = tunnel_name(path);
    if (!valid_name(name)) {
        process.print_error("Error: Tunnel name is not valid\n");
        return 1;
    }
    const std::optional<int> id = _table.with([&](Table& table) -> std::optional<int> {
        auto& records = table.records;
        const auto same =
            std::ranges::find_if(records, [&](const Record& record) { return record.service.name == name; });
        if (same != records.end() && same->service.state != State::stopped) return std::nullopt;
        if (same != records.end()) records.erase(same);
        records.push_back(
            {.service = {name, State::start_pending, {}, {}}, .id = table.next_id++, .config_path = to_path(path)});
        return records.back().id;
    });
    if (!id) {
        process.print_error("Error: Tunnel already installed and running\n");
        return 1;
    }
    try {
        _machine.start({process.command.at(0), "/tunnelservice", path});
    } catch (const SpawnError&) {
        _finish(*id, "The service could not be started");
    }
    return 0;
}

int Tunnels::_uninstall(Process& process, const std::string& name) {
    std::optional<std::stop_source> stop;
    const bool found = _table.with([&](Table& table) {
        auto& records = table.records;
        const auto record = std::ranges::find_if(records, [&](const Record& one) { return one.service.name == name; });
        if (record == records.end()) return false;
        record->marked_for_delete = true;
        if (record->service.state == State::stopped) {
            records.erase(record);
        } else {
            record->service.state = State::stop_pending;
            stop = record->stop;
        }
        return true;
    });
    if (!found) {
        process.print_error("Error: The specified service does not exist as an installed service.\n");
        return 1;
    }
    // Only asks: the service takes its tunnel down, and is deleted, some time later.
    if (stop) stop->request_stop();
    return 0;
}

int Tunnels::_tunnel_service(Process& process, const std::string& path) {
    const std::string name = tunnel_name(path);
    std::stop_token told_to_stop;
    const auto found = _table.with([&](const Table& table) -> std::optional<std::pair<int, State>> {
        for (const Record& record : table.records) {
            if (record.service.name == name && record.service.state != State::stopped) {
                told_to_stop = record.stop.get_token();
                return std::pair{record.id, record.service.state};
            }
        }
        return std::nullopt;
    });
    if (!found) return 1;
    const auto [id, state] = *found;
    const EitherStop wake{process.killed(), told_to_stop};
    if (state == State::start_pending && _clock.sleep(START_TIME, wake.token()) && !_bring_up(id, path)) return 1;
    _clock.sleep(FOREVER, wake.token());
    // Killed, as the machine shuts down.
    if (process.killed().stop_requested()) return 1;
    _clock.sleep(STOP_TIME, process.killed());
    _finish(id);
    return 0;
}

bool Tunnels::_bring_up(int id, const std::string& path) {
    std::string text;
    Interface tunnel;
    try {
        // UTF-8, as every path on the command line: an std::string made into a path directly is read in the ANSI
        // code page on Windows.
        text = read_file(to_path(path));
        tunnel = _parse(text);
    } catch (const FileError&) {
        _finish(id, "Unable to read configuration file");
        return false;
    } catch (const std::invalid_argument& error) {
        _finish(id, error.what());
        return false;
    }
    if (tunnel.listen_port == 0) tunnel.listen_port = FIRST_PORT + id;
    if (const auto up = _observer.get().up) {
        const std::string name = tunnel_name(path);
        try {
            up(name, text);
        } catch (const std::exception& error) {
            _finish(id, error.what());
            return false;
        }
    }
    _table.with([&](Table& table) {
        const auto record = std::ranges::find_if(table.records, [&](const Record& one) { return one.id == id; });
        if (record == table.records.end()) return;
        record->service.config = text;
        if (record->service.state == State::start_pending) record->service.state = State::running;
        record->tunnel = std::move(tunnel);
    });
    _greet(id);
    return true;
}

std::vector<std::string> Tunnels::handshaken_addresses() const {
    return _table.with([](const Table& table) {
        std::vector<std::string> addresses;
        for (const Record& record : table.records) {
            if (record.service.state != State::running || !record.tunnel) continue;
            const auto& peers = record.tunnel->peers;
            if (std::ranges::none_of(peers, [](const Peer& peer) { return peer.handshake.has_value(); })) continue;
            addresses.insert(addresses.end(), record.tunnel->addresses.begin(), record.tunnel->addresses.end());
        }
        return addresses;
    });
}

std::optional<std::string> Tunnels::default_route(bool ipv6) const {
    const std::string every = ipv6 ? "::/0" : "0.0.0.0/0";
    return _table.with([&](const Table& table) -> std::optional<std::string> {
        for (const Record& record : table.records) {
            if (record.service.state != State::running || !record.tunnel) continue;
            for (const Peer& peer : record.tunnel->peers) {
                if (std::ranges::find(peer.allowed_ips, every) == peer.allowed_ips.end()) continue;
                const std::string& endpoint = peer.endpoint;
                if (endpoint.empty()) continue;
                if (endpoint.starts_with('[')) return endpoint.substr(1, endpoint.find(']') - 1);
                return endpoint.substr(0, endpoint.rfind(':'));
            }
        }
        return std::nullopt;
    });
}

void Tunnels::set_observer(Observer observer) {
    _observer.set(std::move(observer));
}

void Tunnels::_finish(int id, const std::string& failure) {
    std::string name;
    const bool was_up = _table.with([&](Table& table) {
        const auto record = std::ranges::find_if(table.records, [&](const Record& one) { return one.id == id; });
        if (record == table.records.end() || !record->tunnel) return false;
        name = record->service.name;
        return true;
    });
    if (const auto down = _observer.get().down; down && was_up) down(name);
    _table.with([&](Table& table) {
        auto& records = table.records;
        const auto record = std::ranges::find_if(records, [&](const Record& one) { return one.id == id; });
        if (record == records.end()) return;
        if (record->marked_for_delete) {
            records.erase(record);
            return;
        }
        record->service.state = State::stopped;
        record->service.failure = failure;
        record->tunnel.reset();
    });
}

void Tunnels::_greet(int id, std::optional<std::size_t> peer) {
    std::vector<std::pair<std::size_t, std::string>> calls;
    _table.with([&](const Table& table) {
        for (const Record& record : table.records) {
            if (record.id != id || !record.tunnel) continue;
            const auto& peers = record.tunnel->peers;
            for (std::size_t at = 0; at < peers.size(); ++at) {
                const bool traffic = peer ? *peer == at : peers[at].keepalive > 0;
                if (traffic && !peers[at].handshake && !peers[at].endpoint.empty()) {
                    calls.emplace_back(at, peers[at].endpoint);
                }
            }
        }
    });
    std::vector<std::size_t> answered;
    for (const auto& [at, endpoint] : calls) {
        if (!_faults.strike("handshake", endpoint)) answered.push_back(at);
    }
    const WallTime now = _clock.wall();
    _table.with([&](Table& table) {
        for (Record& record : table.records) {
            if (record.id != id || !record.tunnel) continue;
            for (const std::size_t at : answered) {
                if (at < record.tunnel->peers.size()) record.tunnel->peers[at].handshake = now;
            }
        }
    });
}

}  // namespace zephyn::sandbox
