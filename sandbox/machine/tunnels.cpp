#include "sandbox/machine/tunnels.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "sandbox/backend/slot_pool.h"
#include "sandbox/relayed_tools.h"
#include "support/cancel.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {
namespace {

/// Where the listen ports of tunnels that name none begin.
constexpr int FIRST_PORT = 51000;

/// As WireGuard for Windows allows a tunnel's name: 1 to 32 of these characters, not beginning or ending with ".",
/// and, as Windows itself refuses for a file, no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any letter case)
/// before the first ".": "aux.1" is refused as "CON" is.
bool valid_name(std::string_view name) {
    constexpr std::size_t LONGEST = 32;
    static constexpr std::array<std::string_view, 22> DEVICES{
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const std::string_view stem = name.substr(0, name.find('.'));
    if (std::ranges::any_of(DEVICES, [&](std::string_view device) { return equal_ignoring_case(stem, device); })) {
        return false;
    }
    return !name.empty() && name.size() <= LONGEST && !name.starts_with('.') && !name.ends_with('.') &&
           std::ranges::all_of(name, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      contains("_=+.-", {&c, 1});
           });
}

std::string tunnel_name(const std::string& config_path) {
    // WireGuard for Windows takes only ".conf" in this letter case (or its own encrypted ".conf.dpapi").
    const std::string file = windows_path::file_name(config_path);
    return file.ends_with(".conf") ? file.substr(0, file.size() - 5) : std::string{};
}

}  // namespace

Tunnels::Tunnels(Clock& clock, Faults& faults, Machine& machine, const std::filesystem::path& folder)
    : _clock{clock}, _faults{faults}, _machine{machine}, _folder{folder} {
    create_folders(_folder / "Data");
    write_file(to_path(wireguard_exe()), "");
    write_file(to_path(wg_exe()), "");
    _machine.install(relayed::wireguard, [this](Process& process) { return _wireguard(process); });
    _machine.install(relayed::wg, [this](Process& process) { return _wg(process); });
    _machine.install(relayed::sc, [this](Process& process) { return _sc(process); });
    _machine.install(relayed::ping, [this](Process& process) { return _ping(process); });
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

void Tunnels::start_tunnel(const std::string& name, const std::string& config) {
    if (!valid_name(name)) throw std::invalid_argument{"Tunnel name is not valid"};
    Interface tunnel = _parse(config);
    const Service service{name, State::running, config, {}, tunnel.dns_servers, tunnel.dns_search};
    const std::filesystem::path path = _folder / "Data" / to_path(name + ".conf");
    write_file(path, config);
    const int id = _table.with([&](Table& table) {
        if (std::ranges::any_of(table.records, [&](const Record& record) { return record.service.name == name; })) {
            throw std::invalid_argument{"Tunnel already installed"};
        }
        const int new_id = table.next_id++;
        if (tunnel.listen_port == 0) tunnel.listen_port = FIRST_PORT + new_id;
        table.records.push_back({.service = service, .id = new_id, .config_path = path, .tunnel = std::move(tunnel)});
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
    _run_scripts(tunnel.up_scripts);
    if (const auto up = _observer.get().up) {
        const std::string name = tunnel_name(path);
        try {
            up(name, tunnel.text);
        } catch (const std::exception& error) {
            _finish(id, error.what());
            return false;
        }
    }
    _table.with([&](Table& table) {
        const auto record = std::ranges::find_if(table.records, [&](const Record& one) { return one.id == id; });
        if (record == table.records.end()) return;
        record->service.config = tunnel.text;
        record->service.dns_servers = tunnel.dns_servers;
        record->service.dns_search = tunnel.dns_search;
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
                const std::string& endpoint = peer.resolved;
                if (endpoint.empty()) continue;
                if (endpoint.starts_with('[')) return endpoint.substr(1, endpoint.find(']') - 1);
                return endpoint.substr(0, endpoint.rfind(':'));
            }
        }
        return std::nullopt;
    });
}

void Tunnels::allow_scripts(bool allowed) {
    _scripts.with([&](Scripts& scripts) { scripts.allowed = allowed; });
}

std::vector<std::string> Tunnels::scripts_run() const {
    return _scripts.with([](const Scripts& scripts) { return scripts.run; });
}

void Tunnels::_run_scripts(const std::vector<std::string>& commands) {
    // Without the administrator's leave the service only logs that it skipped each.
    _scripts.with([&](Scripts& scripts) {
        if (scripts.allowed) scripts.run.insert(scripts.run.end(), commands.begin(), commands.end());
    });
}

void Tunnels::set_observer(Observer observer) {
    _observer.set(std::move(observer));
}

void Tunnels::_finish(int id, const std::string& failure) {
    std::string name;
    std::vector<std::string> down_scripts;
    const bool was_up = _table.with([&](Table& table) {
        const auto record = std::ranges::find_if(table.records, [&](const Record& one) { return one.id == id; });
        if (record == table.records.end() || !record->tunnel) return false;
        name = record->service.name;
        down_scripts = record->tunnel->down_scripts;
        return true;
    });
    if (was_up) _run_scripts(down_scripts);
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
        record->service.dns_servers.clear();
        record->service.dns_search.clear();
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
                if (traffic && !peers[at].handshake && !peers[at].resolved.empty()) {
                    calls.emplace_back(at, peers[at].resolved);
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
