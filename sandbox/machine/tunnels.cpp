#include "sandbox/machine/tunnels.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "support/cancel.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::sandbox {
namespace {

constexpr std::string_view SERVICE_PREFIX = "WireGuardTunnel$";
constexpr auto REHANDSHAKE = 120s;
constexpr std::int64_t INITIATION_BYTES = 148;
constexpr std::int64_t RESPONSE_BYTES = 92;
constexpr std::int64_t KEEPALIVE_BYTES = 32;
constexpr std::int64_t PING_BYTES = 92;
constexpr std::size_t KEY_BYTES = 32;
constexpr int SERVICE_MISSING = 1060;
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

std::string public_key_of(const std::string& private_key) {
    const std::string raw = decoded_key(private_key).value();
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()),
                                     raw.size()),
        EVP_PKEY_free};
    std::string public_key(KEY_BYTES, '\0');
    std::size_t size = public_key.size();
    if (!key ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key.data()), &size) != 1) {
        throw std::invalid_argument{"Invalid private key"};
    }
    return to_base64(public_key);
}

std::string tunnel_name(const std::string& config_path) {
    const std::string file = windows_path::file_name(config_path);
    return to_lower(file).ends_with(".conf") ? file.substr(0, file.size() - 5) : std::string{};
}

std::optional<std::uint32_t> ipv4(std::string_view text) {
    const std::vector<std::string> parts = split(text, ".");
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t address = 0;
    for (const std::string& part : parts) {
        const std::optional<std::int64_t> number = parse_integer(part);
        if (!number || *number < 0 || *number > 255 || part != trim(part)) return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(*number);
    }
    return address;
}

/// The prefix length by which the range holds the address; none when it does not, or is no IPv4 range.
std::optional<int> match_length(std::string_view range, std::uint32_t address) {
    const std::vector<std::string> parts = split(range, "/");
    const std::optional<std::uint32_t> network = ipv4(parts[0]);
    const std::optional<std::int64_t> length = parts.size() == 2 ? parse_integer(parts[1]) : 32;
    if (!network || !length || *length < 0 || *length > 32) return std::nullopt;
    const std::uint32_t mask = *length == 0 ? 0 : ~std::uint32_t{0} << (32 - *length);
    if ((address & mask) != (*network & mask)) return std::nullopt;
    return static_cast<int>(*length);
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
    config.public_key = public_key_of(config.private_key);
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

bool Tunnels::_bring_up(int id, const std::filesystem::path& path) {
    std::string text;
    Interface tunnel;
    try {
        text = read_file(path);
        tunnel = _parse(text);
    } catch (const FileError&) {
        _finish(id, "Unable to read configuration file");
        return false;
    } catch (const std::invalid_argument& error) {
        _finish(id, error.what());
        return false;
    }
    if (tunnel.listen_port == 0) tunnel.listen_port = FIRST_PORT + id;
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

void Tunnels::_finish(int id, const std::string& failure) {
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

std::vector<std::string> Tunnels::_dump(const Record& record, bool named) const {
    const Interface& tunnel = *record.tunnel;
    const std::string lead = named ? record.service.name + "\t" : "";
    std::vector<std::string> lines{
        fmt::format("{}{}\t{}\t{}\toff", lead, tunnel.private_key, tunnel.public_key, tunnel.listen_port)};
    const WallTime now = _clock.wall();
    for (const Peer& peer : tunnel.peers) {
        std::int64_t latest = 0;
        std::int64_t received = 0;
        std::int64_t sent = 0;
        if (peer.handshake) {
            const auto since = now - *peer.handshake;
            const std::int64_t renewals = peer.keepalive > 0 ? since / REHANDSHAKE : 0;
            const std::int64_t keepalives = peer.keepalive > 0 ? since / std::chrono::seconds{peer.keepalive} : 0;
            latest = static_cast<std::int64_t>(epoch_seconds(*peer.handshake + renewals * REHANDSHAKE));
            received =
                RESPONSE_BYTES + renewals * RESPONSE_BYTES + keepalives * KEEPALIVE_BYTES + peer.pings * PING_BYTES;
            sent =
                INITIATION_BYTES + renewals * INITIATION_BYTES + keepalives * KEEPALIVE_BYTES + peer.pings * PING_BYTES;
        }
        const auto or_none = [](const std::string& text) { return text.empty() ? std::string{"(none)"} : text; };
        lines.push_back(fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", lead, peer.public_key,
                                    or_none(peer.preshared_key), or_none(peer.endpoint),
                                    or_none(join(peer.allowed_ips, ",")), latest, received, sent,
                                    peer.keepalive > 0 ? std::to_string(peer.keepalive) : "off"));
    }
    return lines;
}

int Tunnels::_wg(Process& process) {
    const Arguments& args = process.command;
    const bool show = args.size() >= 3 && args[1] == "show";
    std::vector<std::string> lines;
    int code = 0;
    _table.with([&](const Table& table) {
        std::vector<const Record*> up;
        for (const Record& record : table.records) {
            if (record.tunnel) up.push_back(&record);
        }
        if (show && args.size() == 3 && args[2] == "interfaces") {
            std::vector<std::string> names;
            names.reserve(up.size());
            for (const Record* record : up) names.push_back(record->service.name);
            if (!names.empty()) lines.push_back(join(names, " "));
        } else if (show && args.size() == 4 && args[2] == "all" && args[3] == "dump") {
            for (const Record* record : up) {
                for (std::string& line : _dump(*record, true)) lines.push_back(std::move(line));
            }
        } else if (show && args.size() == 4 && (args[3] == "dump" || args[3] == "allowed-ips")) {
            const auto record =
                std::ranges::find_if(up, [&](const Record* one) { return one->service.name == args[2]; });
            if (record == up.end()) {
                code = 1;
            } else if (args[3] == "dump") {
                lines = _dump(**record, false);
            } else {
                for (const Peer& peer : (*record)->tunnel->peers) {
                    const std::string ranges = join(peer.allowed_ips, " ");
                    lines.push_back(peer.public_key + "\t" + (ranges.empty() ? "(none)" : ranges));
                }
            }
        } else {
            code = 2;
        }
    });
    if (code == 1) process.print_error("Unable to access interface: The system cannot find the file specified.\n");
    if (code == 2) process.print_error("Usage: wg show { <interface> | all | interfaces } [dump | allowed-ips]\n");
    for (const std::string& line : lines) process.print(line + "\n");
    return code == 0 ? 0 : 1;
}

int Tunnels::_sc(Process& process) {
    const Arguments& args = process.command;
    if (args.size() != 3 || !contains(" query stop delete ", " " + args[1] + " ")) {
        process.print(
            "DESCRIPTION:\n        SC is a command line program used for communicating with the Service Control "
            "Manager.\n");
        return 1;
    }
    const std::string& command = args[1];
    const std::string& service = args[2];
    const std::string name = service.starts_with(SERVICE_PREFIX) ? service.substr(SERVICE_PREFIX.size()) : "";
    std::optional<std::stop_source> stop;
    const auto [code, said] = _table.with([&](Table& table) -> std::pair<int, std::string> {
        auto& records = table.records;
        const auto record = std::ranges::find_if(records, [&](const Record& one) { return one.service.name == name; });
        if (name.empty() || record == records.end()) {
            return {SERVICE_MISSING, fmt::format("[SC] OpenService FAILED {}:\n\nThe specified service does not exist "
                                                 "as an installed service.\n",
                                                 SERVICE_MISSING)};
        }
        if (command == "delete") {
            if (record->marked_for_delete)
                return {1072,
                        "[SC] DeleteService FAILED 1072:\n\nThe specified service has been marked for deletion.\n"};
            record->marked_for_delete = true;
            if (record->service.state == State::stopped) records.erase(record);
            return {0, "[SC] DeleteService SUCCESS\n"};
        }
        if (command == "stop") {
            if (record->service.state == State::stopped)
                return {1062, "[SC] ControlService FAILED 1062:\n\nThe service has not been started.\n"};
            if (record->service.state == State::stop_pending)
                return {
                    1061,
                    "[SC] ControlService FAILED 1061:\n\nThe service cannot accept control messages at this time.\n"};
            record->service.state = State::stop_pending;
            stop = record->stop;
        }
        static constexpr std::array<std::string_view, 4> STATES{"2  START_PENDING", "4  RUNNING", "3  STOP_PENDING",
                                                                "1  STOPPED"};
        return {0, fmt::format("\nSERVICE_NAME: {}\n        TYPE               : 10  WIN32_OWN_PROCESS\n"
                               "        STATE              : {}\n        WIN32_EXIT_CODE    : 0  (0x0)\n",
                               service, STATES.at(static_cast<std::size_t>(record->service.state)))};
    });
    if (stop) stop->request_stop();
    process.print(said);
    return code;
}

int Tunnels::_ping(Process& process) {
    const Arguments& args = process.command;
    std::string host;
    int count = 4;
    int wait_ms = 4000;
    for (std::size_t at = 1; at < args.size(); ++at) {
        if ((args[at] == "-n" || args[at] == "-w") && at + 1 < args.size()) {
            (args[at] == "-n" ? count : wait_ms) = static_cast<int>(parse_integer(args[at + 1]).value_or(1));
            ++at;
        } else {
            host = args[at];
        }
    }
    const std::optional<std::uint32_t> address = ipv4(host);
    if (!address) {
        process.print(fmt::format("Ping request could not find host {}. Please check the name and try again.\n", host));
        return 1;
    }
    // The tunnel whose ranges hold the address most narrowly carries the ping.
    std::optional<std::pair<int, std::size_t>> route;
    _table.with([&](const Table& table) {
        int longest = -1;
        for (const Record& record : table.records) {
            if (!record.tunnel) continue;
            for (std::size_t at = 0; at < record.tunnel->peers.size(); ++at) {
                for (const std::string& range : record.tunnel->peers[at].allowed_ips) {
                    const std::optional<int> length = match_length(range, *address);
                    if (length && *length > longest) {
                        longest = *length;
                        route = std::pair{record.id, at};
                    }
                }
            }
        }
    });
    process.print(fmt::format("\nPinging {} with 32 bytes of data:\n", host));
    int received = 0;
    for (int sent = 0; sent < count; ++sent) {
        bool answered = false;
        if (*address >> 24 == 0) {
            // 0.0.0.0/8 is no destination, whatever the routes.
            process.print("PING: transmit failed. General failure. \n");
            continue;
        }
        if (route) {
            _greet(route->first, route->second);
            answered = _table.with([&](Table& table) {
                for (Record& record : table.records) {
                    if (record.id != route->first || !record.tunnel) continue;
                    Peer& peer = record.tunnel->peers.at(route->second);
                    peer.pings += peer.handshake ? 1 : 0;
                    return peer.handshake.has_value();
                }
                return false;
            });
        }
        const bool loopback = !route && *address >> 24 == 127;
        if (answered || loopback) {
            if (!_clock.sleep(loopback ? 0ms : ROUND_TRIP, process.killed())) return 1;
            ++received;
            process.print(fmt::format("Reply from {}: bytes=32 time{} TTL=64\n", host, loopback ? "<1ms" : "=23ms"));
        } else {
            if (!_clock.sleep(std::chrono::milliseconds{wait_ms}, process.killed())) return 1;
            process.print("Request timed out.\n");
        }
    }
    process.print(
        fmt::format("\nPing statistics for {}:\n    Packets: Sent = {}, Received = {}, Lost = {} ({}% loss),\n", host,
                    count, received, count - received, count == 0 ? 0 : 100 * (count - received) / count));
    if (received > 0) {
        const int ms =
            route ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(ROUND_TRIP).count()) : 0;
        process.print(
            fmt::format("Approximate round trip times in milli-seconds:\n    Minimum = {0}ms, Maximum = {0}ms, "
                        "Average = {0}ms\n",
                        ms));
    }
    return received > 0 ? 0 : 1;
}

}  // namespace zephyn::sandbox
