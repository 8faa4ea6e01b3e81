#include "core/tunnel/config_text.h"

#include <QHostAddress>
#include <QString>
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/tunnel/tunnel_names.h"
#include "support/text.h"

namespace zephyn::wireguard {
namespace {

constexpr std::string_view FULL_ALLOWED_IPS = "0.0.0.0/0, ::/0";
constexpr std::string_view SPLIT_FALLBACK = "10.0.0.0/8";
constexpr std::string_view KEEPALIVE_LINE = "PersistentKeepalive = 25";
constexpr std::array<std::string_view, 4> SCRIPT_KEYS{"preup", "postup", "predown", "postdown"};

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
        if (!value) continue;
        // WireGuard reads a line only up to its "#".
        const std::string kept = trim(std::string_view{*value}.substr(0, value->find('#')));
        if (!kept.empty()) return kept;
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
    // One pass that copies the lines, since erasing each extra line from the middle would take the square of their
    // number: a backend's text can hold thousands.
    std::vector<std::string> kept;
    kept.reserve(peer->lines.size() + 1);
    bool replaced = false;
    std::size_t dropped = 0;
    for (std::size_t at = 0; at < peer->lines.size(); ++at) {
        const bool in_body = at > peer->header && at < peer->end;
        if (!in_body || key_of(peer->lines[at]) != "allowedips") {
            kept.push_back(std::move(peer->lines[at]));
        } else if (!replaced) {
            kept.push_back(line);
            replaced = true;
        } else {
            // WireGuard adds up every AllowedIPs line of a peer: the mode alone must decide what the tunnel carries.
            ++dropped;
        }
    }
    peer->lines = std::move(kept);
    peer->end -= dropped;
    if (!replaced) {
        peer->lines.insert(peer->lines.begin() + static_cast<std::ptrdiff_t>(peer->insertion_point()), line);
    }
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

std::optional<DnsEntry> read_dns_entry(std::string_view entry) {
    std::string text = trim(entry);
    if (text.empty()) return std::nullopt;
    // As Go's netip.ParseAddr decides, which the service asks: the first ".", ":" or "%" names the family.
    const std::size_t first = text.find_first_of(".:%");
    if (first != std::string::npos && text[first] == '.') {
        // Four decimal numbers of 0 to 255 without sign or leading zero: "010.066.066.001" is a search domain.
        const std::vector<std::string> fields = split(text, ".");
        const bool ipv4 = fields.size() == 4 && std::ranges::all_of(fields, [](const std::string& field) {
                              return !field.empty() && field.size() <= 3 &&
                                     (field.size() == 1 || !field.starts_with('0')) &&
                                     std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; }) &&
                                     parse_integer(field).value_or(256) <= 255;
                          });
        if (ipv4) return DnsEntry{DnsEntry::Kind::ipv4, std::move(text)};
    } else if (first != std::string::npos && text[first] == ':') {
        // A zone ("fe80::1%3") names an adapter of this computer; the service takes it with its server.
        const std::size_t percent = text.find('%');
        const std::string address = text.substr(0, percent);
        const bool hex = std::ranges::all_of(address, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        });
        if (hex && percent + 1 != text.size() &&
            QHostAddress{QString::fromStdString(address)}.protocol() == QAbstractSocket::IPv6Protocol) {
            return DnsEntry{DnsEntry::Kind::ipv6, std::move(text)};
        }
    }
    // WireGuard for Windows takes every other entry as a search domain, whatever it looks like.
    return DnsEntry{DnsEntry::Kind::search_domain, std::move(text)};
}

std::vector<std::string> parse_dns_ipv4(std::string_view dns_field) {
    std::vector<std::string> servers;
    for (const std::string& entry : split(dns_field, ",")) {
        const std::optional<DnsEntry> read = read_dns_entry(entry);
        if (read && read->kind == DnsEntry::Kind::ipv4) servers.push_back(read->text);
    }
    return servers;
}

NormalisedText normalise_values(std::string_view config_text) {
    NormalisedText result;
    std::vector<std::string> lines = split_lines(config_text);
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    bool changed = false;
    for (std::string& line : lines) {
        const std::optional<std::string> key = key_of(line);
        if (!key) {
            kept.push_back(std::move(line));
            continue;
        }
        const std::string value = *value_behind(line, *key);
        const std::string_view read{std::string_view{value}.substr(0, value.find('#'))};
        if (trim(read).empty()) {
            // WireGuard refuses a key without a value, and such a line says nothing.
            result.dropped.push_back(trim(line));
            changed = true;
            continue;
        }
        if (*key != "dns") {
            kept.push_back(std::move(line));
            continue;
        }
        // Each entry as written, less the empty ones, for which WireGuard would refuse the whole file.
        std::vector<std::string> entries;
        for (const std::string& entry : split(read, ",")) {
            if (const std::optional<DnsEntry> one = read_dns_entry(entry)) entries.push_back(one->text);
        }
        if (trim(read) == join(entries, ", ")) {
            kept.push_back(std::move(line));
            continue;
        }
        changed = true;
        if (!entries.empty()) kept.push_back("DNS = " + join(entries, ", "));
    }
    result.text = changed ? join(kept, "\n") + (config_text.ends_with('\n') ? "\n" : "") : std::string{config_text};
    return result;
}

void refuse_unknown_table(std::string_view config_text) {
    for (const std::string& line : split_lines(config_text)) {
        if (key_of(line) != "table") continue;
        const std::string value = *value_behind(line, "table");
        const std::string table = trim(std::string_view{value}.substr(0, value.find('#')));
        // The service's own rule: off, auto and main as written, or a number that fits in 32 bits, without a sign.
        const bool number = !table.empty() && table.size() <= 10 &&
                            std::ranges::all_of(table, [](char c) { return c >= '0' && c <= '9'; }) &&
                            parse_integer(table).value_or(-1) <= 0xFFFF'FFFF;
        if (table.empty() || number || table == "off" || table == "auto" || table == "main") continue;
        throw WireGuardError{
            fmt::format("The configuration names a routing table that WireGuard does not take (Table = {}): only "
                        "off, auto, main or a table's number; ask the server's operator for one without it",
                        table)};
    }
}

void refuse_scripts(std::string_view config_text) {
    for (const std::string& line : split_lines(config_text)) {
        const std::optional<std::string> key = key_of(line);
        if (!key || std::ranges::find(SCRIPT_KEYS, *key) == SCRIPT_KEYS.end()) continue;
        const std::string written = trim(std::string_view{trim(line)}.substr(0, trim(line).find('=')));
        throw WireGuardError{fmt::format(
            "The configuration runs a script ({}), which this program never installs; ask the server's operator "
            "for one without it",
            written)};
    }
}

std::string prepare_config_text(const WireGuardConfig& config) {
    const std::string text = config.raw_text.empty() ? render_config(config) : config.raw_text;
    // Before any work: the steps below read the whole text, and a faulty backend could send megabytes.
    if (text.size() > MAX_CONFIG_BYTES) {
        throw WireGuardError{
            fmt::format("The configuration is {} bytes, more than the {} that any real one needs; it is refused",
                        text.size(), MAX_CONFIG_BYTES)};
    }
    refuse_scripts(text);
    const NormalisedText normal = normalise_values(text);
    if (!normal.dropped.empty()) {
        tunnel_log.warning("Dropped what WireGuard cannot read from the configuration: {}",
                           quoted_list(normal.dropped));
    }
    // Before anything is made: the service would refuse the file, and the connect could only wait for a handshake
    // that never comes.
    refuse_unknown_table(normal.text);
    return rewrite_allowed_ips_for_mode(inject_keepalive_if_missing(normal.text), config.mode);
}

}  // namespace zephyn::wireguard
