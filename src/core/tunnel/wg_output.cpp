#include "core/tunnel/wg_output.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "core/tunnel/tunnel_names.h"
#include "support/text.h"

namespace zephyn::wireguard {
namespace {

constexpr std::string_view NO_ENDPOINT = "(none)";

std::vector<std::string> non_blank_lines(std::string_view text) {
    std::vector<std::string> lines = split_lines(text);
    std::erase_if(lines, [](const std::string& line) { return trim(line).empty(); });
    return lines;
}

/// The first three parts of a dotted IPv4 address, or none.
std::optional<std::string> network_of(std::string_view entry) {
    if (!contains(entry, ".")) return std::nullopt;
    const std::vector<std::string> parts = split(entry.substr(0, entry.find('/')), ".");
    if (parts.size() != 4) return std::nullopt;
    return fmt::format("{}.{}.{}", parts[0], parts[1], parts[2]);
}

}  // namespace

TunnelStatus parse_wg_dump(const std::string& interface, std::string_view dump, WallTime now) {
    TunnelStatus status{.interface_name = interface};
    const std::vector<std::string> lines = non_blank_lines(dump);
    if (lines.size() < 2) return status;

    std::vector<std::string> fields = split(lines[1], "\t");
    constexpr std::size_t FIELDS = 7;
    if (fields.size() < FIELDS) {
        // Its fields are not told apart, so any of them may be the preshared key: only its shape is logged.
        tunnel_log.warning("Unexpected wg dump format: a peer line of {} field(s) and {} characters", fields.size(),
                           char_count(lines[1]));
        return status;
    }
    if (fields[2] != NO_ENDPOINT) status.peer_endpoint = fields[2];
    const std::optional<std::int64_t> handshake = parse_integer(fields[4]);
    if (handshake && *handshake != 0) {
        status.last_handshake_age_s = epoch_seconds(now) - static_cast<double>(*handshake);
    }
    const std::optional<std::int64_t> received = parse_integer(fields[5]);
    const std::optional<std::int64_t> sent = parse_integer(fields[6]);
    if (received && sent) {
        status.rx_bytes = *received;
        status.tx_bytes = *sent;
    }
    status.connected = status.last_handshake_age_s.has_value();
    return status;
}

std::optional<std::string> find_conflict(std::string_view all_dump, std::string_view private_key,
                                         const std::vector<std::string>& endpoints) {
    for (const std::string& line : split_lines(all_dump)) {
        const std::vector<std::string> fields = split(line, "\t");
        constexpr std::size_t INTERFACE_FIELDS = 5;
        constexpr std::size_t PEER_FIELDS = 8;
        if (fields.size() == INTERFACE_FIELDS) {
            if (!private_key.empty() && fields[1] == private_key) return fields[0];
        } else if (fields.size() >= PEER_FIELDS) {
            const std::string& peer_endpoint = fields[3];
            if (peer_endpoint != NO_ENDPOINT && std::ranges::find(endpoints, peer_endpoint) != endpoints.end()) {
                return fields[0];
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> tunnel_gateway(std::string_view allowed_ips) {
    for (const std::string& line : split_lines(allowed_ips)) {
        const std::vector<std::string> words = split_words(line);
        for (std::size_t at = 1; at < words.size(); ++at) {
            if (const std::optional<std::string> network = network_of(words[at])) return *network + ".1";
        }
    }
    return std::nullopt;
}

std::optional<int> ping_average_ms(std::string_view ping_output) {
    // The labels of the reply summary in the languages that Windows speaks to our users.
    static const std::regex average{"(?:Average|M(?:\xC3\xA9|e)dia|Mittelwert)\\s*=\\s*(\\d+)\\s*ms"};
    for (const std::string& line : split_lines(ping_output)) {
        std::smatch match;
        if (std::regex_search(line, match, average)) {
            if (const std::optional<std::int64_t> ms = parse_integer(match[1].str())) return static_cast<int>(*ms);
        }
    }
    return std::nullopt;
}

}  // namespace zephyn::wireguard
