// What the query programs print: wg.exe, sc.exe and ping.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "sandbox/machine/tunnels.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::string_view SERVICE_PREFIX = "WireGuardTunnel$";
constexpr int SERVICE_MISSING = 1060;
/// A peer that keeps its tunnel alive renews its handshake this often.
constexpr auto REHANDSHAKE = 120s;
constexpr std::int64_t INITIATION_BYTES = 148;
constexpr std::int64_t RESPONSE_BYTES = 92;
constexpr std::int64_t KEEPALIVE_BYTES = 32;
constexpr std::int64_t PING_BYTES = 92;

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

}  // namespace

std::vector<std::string> Tunnels::_dump(const Record& record, bool named) const {
    const Interface& tunnel = *record.tunnel;
    const std::string lead = named ? record.service.name + "\t" : "";
    std::vector<std::string> lines{
        fmt::format("{}{}\t{}\t{}\toff", lead, tunnel.private_key, tunnel.public_key, tunnel.listen_port)};
    const WallTime now = _clock.wall();
    const auto stats = _observer.get().stats;
    const auto real = stats ? stats(record.service.name) : std::nullopt;
    for (const Peer& peer : tunnel.peers) {
        std::int64_t latest = 0;
        std::int64_t received = 0;
        std::int64_t sent = 0;
        if (real) {
            const auto found = real->find(peer.public_key);
            if (found != real->end()) {
                latest = found->second.latest_handshake;
                received = found->second.received;
                sent = found->second.sent;
            }
        } else if (peer.handshake) {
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
                                    or_none(peer.preshared_key), or_none(peer.resolved),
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
