#include "core/tunnel/config_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn::wireguard {
namespace {

constexpr std::string_view FULL_ALLOWED_IPS = "0.0.0.0/0, ::/0";
constexpr std::string_view SPLIT_FALLBACK = "10.0.0.0/8";
constexpr std::string_view KEEPALIVE_LINE = "PersistentKeepalive = 25";

/// The text's lines, and where its first [Peer] lies in them.
struct PeerSection {
    std::vector<std::string> lines;
    std::size_t header = 0;
    /// The first line after the body.
    std::size_t end = 0;
    bool ended_with_lf = false;

    std::string text() const { return join(lines, "\n") + (ended_with_lf ? "\n" : ""); }

    /// Where a new body line goes: after the last line of the body that is not blank.
    std::size_t insertion_point() const {
        std::size_t at = end;
        while (at > header + 1 && trim(lines[at - 1]).empty()) --at;
        return at;
    }
};

std::optional<PeerSection> find_peer_section(std::string_view text) {
    PeerSection section{.lines = split_lines(text), .ended_with_lf = text.ends_with('\n')};
    const auto& lines = section.lines;
    const auto header =
        std::ranges::find_if(lines, [](const std::string& line) { return to_lower(trim(line)) == "[peer]"; });
    if (header == lines.end()) return std::nullopt;
    section.header = header - lines.begin();
    section.end = std::find_if(header + 1, lines.end(),
                               [](const std::string& line) {
                                   const std::string trimmed = trim(line);
                                   return trimmed.starts_with('[') && trimmed.ends_with(']');
                               }) -
                  lines.begin();
    return section;
}

/// The key of a "key = value" line, trimmed and in lower case; none for a blank line, a comment or no "=".
std::optional<std::string> key_of(std::string_view line) {
    const std::string trimmed = trim(line);
    const std::size_t equals = trimmed.find('=');
    if (trimmed.empty() || trimmed.starts_with('#') || equals == std::string::npos) return std::nullopt;
    return to_lower(trim(std::string_view{trimmed}.substr(0, equals)));
}

/// Whether the line, less its leading white space, is the key in any letter case and then "=" after white space.
/// Gives the rest of the line behind the "=".
std::optional<std::string> value_behind(std::string_view line, std::string_view key) {
    const std::string text = trim(line);
    if (text.size() < key.size() || !equal_ignoring_case(std::string_view{text}.substr(0, key.size()), key)) {
        return std::nullopt;
    }
    const std::string rest = trim(std::string_view{text}.substr(key.size()));
    if (!rest.starts_with('=')) return std::nullopt;
    return rest.substr(1);
}

}  // namespace

std::string render_config(const WireGuardConfig& c) {
    std::vector<std::string> missing;
    for (const auto& [name, value] :
         {std::pair{"private_key", &c.private_key}, std::pair{"address", &c.address},
          std::pair{"server_endpoint", &c.server_endpoint}, std::pair{"server_public_key", &c.server_public_key}}) {
        if (value->empty()) missing.emplace_back(name);
    }
    if (!missing.empty()) throw WireGuardError{"Cannot render config; missing fields: " + join(missing, ", ")};

    std::string allowed_ips{FULL_ALLOWED_IPS};
    if (c.mode == TunnelMode::split) {
        std::vector<std::string> parts = split(c.address.substr(0, c.address.find('/')), ".");
        parts.resize(std::min<std::size_t>(parts.size(), 3));
        allowed_ips = join(parts, ".") + ".0/24";
    }

    std::vector<std::string> lines{"[Interface]", "PrivateKey = " + c.private_key, "Address = " + c.address};
    if (!c.dns.empty()) lines.push_back("DNS = " + c.dns);
    if (c.mtu != 0) lines.push_back(fmt::format("MTU = {}", c.mtu));
    lines.insert(lines.end(), {"", "[Peer]", "PublicKey = " + c.server_public_key});
    if (!c.preshared_key.empty()) lines.push_back("PresharedKey = " + c.preshared_key);
    lines.push_back("AllowedIPs = " + allowed_ips);
    lines.push_back("Endpoint = " + c.server_endpoint);
    lines.push_back(fmt::format("PersistentKeepalive = {}", c.persistent_keepalive));
    return join(lines, "\n") + "\n";
}

std::optional<std::string> extract_field(std::string_view config_text, std::string_view field_name) {
    // Line by line: a key whose value is empty has no value, and never takes the next line's text.
    for (const std::string& line : split(config_text, "\n")) {
        const std::optional<std::string> value = value_behind(line, field_name);
        if (value && !trim(*value).empty()) return trim(*value);
    }
    return std::nullopt;
}

std::string inject_keepalive_if_missing(std::string_view config_text) {
    for (const std::string& line : split(config_text, "\n")) {
        if (value_behind(line, "PersistentKeepalive")) return std::string{config_text};
    }
    std::optional<PeerSection> peer = find_peer_section(config_text);
    if (!peer) return std::string{config_text};
    peer->lines.insert(peer->lines.begin() + static_cast<std::ptrdiff_t>(peer->insertion_point()),
                       std::string{KEEPALIVE_LINE});
    return peer->text();
}

std::string rewrite_allowed_ips_for_mode(std::string_view config_text, TunnelMode mode) {
    std::string allowed_ips{FULL_ALLOWED_IPS};
    if (mode != TunnelMode::full) {
        allowed_ips = derive_split_subnet(extract_field(config_text, "Address").value_or(""));
        if (const std::optional<std::string> dns = extract_field(config_text, "DNS")) {
            for (const std::string& server : parse_dns_ipv4(*dns)) allowed_ips += ", " + server + "/32";
        }
    }

    std::optional<PeerSection> peer = find_peer_section(config_text);
    if (!peer) return std::string{config_text};
    const std::string line = "AllowedIPs = " + allowed_ips;
    auto& lines = peer->lines;
    bool replaced = false;
    for (std::size_t at = peer->header + 1; at < peer->end;) {
        if (key_of(lines[at]) != "allowedips") {
            ++at;
        } else if (!replaced) {
            lines[at++] = line;
            replaced = true;
        } else {
            // WireGuard adds up every AllowedIPs line of a peer: the mode alone must decide what the tunnel carries.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            --peer->end;
        }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(peer->insertion_point()), line);
    return peer->text();
}

std::string derive_split_subnet(std::string_view interface_address) {
    for (const std::string& entry : split(interface_address, ",")) {
        const std::string trimmed = trim(entry);
        const std::string host = trimmed.substr(0, trimmed.find('/'));
        if (!contains(host, ".")) continue;
        const std::vector<std::string> parts = split(host, ".");
        if (parts.size() == 4) return fmt::format("{}.{}.{}.0/24", parts[0], parts[1], parts[2]);
    }
    return std::string{SPLIT_FALLBACK};
}

std::vector<std::string> parse_dns_ipv4(std::string_view dns_field) {
    std::vector<std::string> servers;
    for (const std::string& entry : split(dns_field, ",")) {
        const std::string trimmed = trim(entry);
        if (!contains(trimmed, ".")) continue;
        const std::vector<std::string> parts = split(trimmed, ".");
        const bool valid = parts.size() == 4 && std::ranges::all_of(parts, [](const std::string& part) {
                               const std::optional<std::int64_t> number = parse_integer(part);
                               return number && *number >= 0 && *number <= 255;
                           });
        if (valid) servers.push_back(trimmed);
    }
    return servers;
}

std::string prepare_config_text(const WireGuardConfig& config) {
    const std::string text = config.raw_text.empty() ? render_config(config) : config.raw_text;
    return rewrite_allowed_ips_for_mode(inject_keepalive_if_missing(text), config.mode);
}

}  // namespace zephyn::wireguard
