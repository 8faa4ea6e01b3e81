// How WireGuard for Windows reads a tunnel's configuration file, rule by rule as its parser behaves: lines end at
// LF alone, a "#" ends what a line says, sections and keys in any letter case, every key of wg(8) and wg-quick(8)
// that it knows and no other, a value for every key. Numbers are read as Go's strconv reads them, addresses as its
// net/netip does; a DNS entry that is no address is a search domain, and an endpoint's host is left to the resolver
// when the service starts. What it cannot read keeps the service from starting, with the reason, in its own words,
// in its log.
#include <QHostAddress>
#include <QString>
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "sandbox/backend/slot_pool.h"
#include "sandbox/machine/tunnels.h"
#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::int64_t HIGHEST_PORT = 65535;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

/// As Go's %q shows the offending text in every message of the parser.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::invalid_argument refusal(std::string_view why, std::string_view offender) {
    return std::invalid_argument{fmt::format("{}: {}", why, quoted(offender))};
}

/// The characters of Go's unicode.IsSpace, in UTF-8: ASCII's, U+0085, U+00A0 and the other White_Space ones. The
/// byte-order mark U+FEFF is none of them.
constexpr std::array<std::string_view, 25> GO_SPACES{" ",
                                                     "\t",
                                                     "\n",
                                                     "\v",
                                                     "\f",
                                                     "\r",
                                                     "\xC2\x85",
                                                     "\xC2\xA0",
                                                     "\xE1\x9A\x80",
                                                     "\xE2\x80\x80",
                                                     "\xE2\x80\x81",
                                                     "\xE2\x80\x82",
                                                     "\xE2\x80\x83",
                                                     "\xE2\x80\x84",
                                                     "\xE2\x80\x85",
                                                     "\xE2\x80\x86",
                                                     "\xE2\x80\x87",
                                                     "\xE2\x80\x88",
                                                     "\xE2\x80\x89",
                                                     "\xE2\x80\x8A",
                                                     "\xE2\x80\xA8",
                                                     "\xE2\x80\xA9",
                                                     "\xE2\x80\xAF",
                                                     "\xE2\x81\x9F",
                                                     "\xE3\x80\x80"};

/// Go's strings.TrimSpace, on the bytes as they are.
std::string go_trim(std::string_view text) {
    const auto space = [](std::string_view piece) { return std::ranges::find(GO_SPACES, piece) != GO_SPACES.end(); };
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (space(text.substr(0, length))) {
                text.remove_prefix(length);
                trimmed = true;
                break;
            }
            if (space(text.substr(text.size() - length))) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
    }
    return std::string{text};
}

/// Go's strconv.Atoi: an optional sign and decimal digits, leading zeros allowed ("+1420", "051820", "-0").
std::int64_t go_atoi(std::string_view text) {
    const bool signed_number = text.starts_with('+') || text.starts_with('-');
    const std::string_view digits = text.substr(signed_number ? 1 : 0);
    if (!is_digits(digits)) {
        throw std::invalid_argument{fmt::format("strconv.Atoi: parsing {}: invalid syntax", quoted(text))};
    }
    const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    // Eighteen digits always fit in 64 bits; the parser's ranges lie far below.
    constexpr std::size_t ALWAYS_FIT = 18;
    if (significant.size() > ALWAYS_FIT) {
        throw std::invalid_argument{fmt::format("strconv.Atoi: parsing {}: value out of range", quoted(text))};
    }
    const std::int64_t number = significant.empty() ? 0 : *parse_integer(significant);
    return text.starts_with('-') ? -number : number;
}

/// parsePort, parseMTU and parsePersistentKeepalive: Atoi, then the range.
int number_in(std::string_view value, std::int64_t low, std::int64_t high, std::string_view what) {
    const std::int64_t number = go_atoi(value);
    if (number < low || number > high) throw refusal(what, value);
    return static_cast<int>(number);
}

/// "Table": off, auto and main as written, or strconv.ParseUint(s, 10, 32), which takes no sign ("foo", "-1",
/// "+5" and "4294967296" are refused; "0", "051820" and "4294967295" are routing tables).
void table_in(std::string_view value) {
    if (value == "off" || value == "auto" || value == "main") return;
    if (!is_digits(value)) {
        throw std::invalid_argument{fmt::format("strconv.ParseUint: parsing {}: invalid syntax", quoted(value))};
    }
    const std::string_view significant = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    constexpr std::int64_t HIGHEST = 0xFFFF'FFFF;
    if (significant.size() > 10 || (!significant.empty() && *parse_integer(significant) > HIGHEST)) {
        throw std::invalid_argument{fmt::format("strconv.ParseUint: parsing {}: value out of range", quoted(value))};
    }
}

/// An address as netip.ParseAddr reads one.
struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    std::string zone;

    int bits() const { return v6 ? 128 : 32; }

    /// Dotted decimal, or IPv6's shortest form, without the zone.
    std::string text() const {
        if (!v6) return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
        Q_IPV6ADDR raw;
        std::ranges::copy(bytes, std::begin(raw.c));
        return QHostAddress{raw}.toString().toStdString();
    }

    /// Only the first `length` bits kept: how the tunnel driver holds a range, and "wg show" prints it.
    Address masked(int length) const {
        Address network = *this;
        network.zone.clear();
        for (int bit = length; bit < bits(); ++bit) {
            network.bytes.at(static_cast<std::size_t>(bit / 8)) &= static_cast<std::uint8_t>(~(0x80U >> (bit % 8)));
        }
        return network;
    }
};

/// Four decimal fields of 0 to 255, without sign or leading zero: "010.066.066.001", "+10.66.66.1" and "1.2.3.4.5"
/// are no IPv4 address.
std::optional<Address> ipv4_of(std::string_view text) {
    const std::vector<std::string> fields = split(text, ".");
    if (fields.size() != 4) return std::nullopt;
    Address address;
    for (std::size_t at = 0; at < fields.size(); ++at) {
        const std::string& field = fields[at];
        if (!is_digits(field) || field.size() > 3 || (field.size() > 1 && field.starts_with('0'))) return std::nullopt;
        const std::int64_t number = *parse_integer(field);
        if (number > 255) return std::nullopt;
        address.bytes.at(at) = static_cast<std::uint8_t>(number);
    }
    return address;
}

/// Hexadecimal groups, one "::", an IPv4 tail, and a zone after the first "%" that is not empty: "fe80::1%3",
/// "fe80::1%Ethernet 2".
std::optional<Address> ipv6_of(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string_view body = text.substr(0, percent);
    if (percent != std::string_view::npos && percent + 1 == text.size()) return std::nullopt;
    if (!contains(body, ":") || !std::ranges::all_of(body, [](char c) {
            return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        })) {
        return std::nullopt;
    }
    const QHostAddress parsed{QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()))};
    if (parsed.protocol() != QAbstractSocket::IPv6Protocol) return std::nullopt;
    Address address{.v6 = true};
    const Q_IPV6ADDR raw = parsed.toIPv6Address();
    std::copy(std::begin(raw.c), std::end(raw.c), address.bytes.begin());
    if (percent != std::string_view::npos) address.zone = std::string{text.substr(percent + 1)};
    return address;
}

/// netip.ParseAddr: the first ".", ":" or "%" decides the family.
std::optional<Address> address_of(std::string_view text) {
    const std::size_t first = text.find_first_of(".:%");
    if (first == std::string_view::npos || text[first] == '%') return std::nullopt;
    return text[first] == '.' ? ipv4_of(text) : ipv6_of(text);
}

struct Range {
    Address address;
    int length = 0;
};

/// parseIPCidr: netip.ParsePrefix ("10.66.1.5/24"; no zone, a length without sign or leading zero), else a bare
/// netip.ParseAddr with its full length. So "fe80::1%3" and even "fe80::1%eth0/64" are fe80::1/128, the zone dropped.
Range range_in(std::string_view entry) {
    const std::size_t slash = entry.rfind('/');
    if (slash != std::string_view::npos) {
        const std::optional<Address> address = address_of(entry.substr(0, slash));
        const std::string_view length = entry.substr(slash + 1);
        if (address && address->zone.empty() && is_digits(length) && length.size() <= 3 &&
            (length.size() == 1 || !length.starts_with('0')) && *parse_integer(length) <= address->bits()) {
            return {*address, static_cast<int>(*parse_integer(length))};
        }
    }
    const std::optional<Address> address = address_of(entry);
    if (!address) throw refusal("Invalid IP address: ", entry);
    return {*address, address->bits()};
}

/// splitList: the entries trimmed; an empty one refuses the whole value ("a,,b", "a,").
std::vector<std::string> list_of(const std::string& value) {
    std::vector<std::string> entries;
    for (const std::string& entry : split(value, ",")) {
        entries.push_back(go_trim(entry));
        if (entries.back().empty()) throw refusal("Two commas in a row", value);
    }
    return entries;
}

std::string key_in(const std::string& value) {
    const std::optional<std::string> decoded = from_base64(value);
    if (!decoded) throw refusal("Invalid key: illegal base64 data", value);
    if (decoded->size() != KEY_BYTES) throw refusal("Keys must decode to exactly 32 bytes", value);
    return value;
}

struct Endpoint {
    /// A name, an IPv4 address, or an IPv6 address with its zone, without brackets.
    std::string host;
    bool bracketed = false;
    int port = 0;
};

/// parseEndpoint: the port after the last ":", as Atoi reads it; a host with a ":" or a bracket must be "[v6]" (a
/// zone allowed); any other host is a name for the resolver, "010.0.0.1" and "vpn.invalid" included.
Endpoint endpoint_in(const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) throw refusal("Missing port from endpoint", value);
    const std::string host = value.substr(0, colon);
    if (host.empty()) throw refusal("Invalid endpoint host", host);
    const int port = number_in(value.substr(colon + 1), 0, HIGHEST_PORT, "Invalid port");
    if (host.starts_with('[') || host.ends_with(']') || contains(host, ":")) {
        const std::string inner = host.size() > 3 ? host.substr(1, host.size() - 2) : std::string{};
        const std::size_t percent = inner.rfind('%');
        const std::optional<Address> address = address_of(inner.substr(0, percent == 0 ? inner.size() : percent));
        if (host.size() <= 3 || !host.starts_with('[') || !host.ends_with(']') || host.find(':') == 0 || !address ||
            !address->v6) {
            throw refusal("Brackets must contain an IPv6 address", host);
        }
        return {inner, true, port};
    }
    return {host, false, port};
}

/// UTF-16 text as x/text's decoders read it: `bom` lets FE FF or FF FE at the start choose the order (and goes),
/// otherwise the bytes are in `big_endian` order and a mark is a character like any other.
std::string from_utf16(std::string_view bytes, bool big_endian, bool bom) {
    std::size_t at = 0;
    if (bom && bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        const auto second = static_cast<unsigned char>(bytes[1]);
        if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE)) {
            big_endian = first == 0xFE;
            at = 2;
        }
    }
    std::u16string units;
    for (; at + 1 < bytes.size(); at += 2) {
        const auto high = static_cast<unsigned char>(bytes[big_endian ? at : at + 1]);
        const auto low = static_cast<unsigned char>(bytes[big_endian ? at + 1 : at]);
        units.push_back(static_cast<char16_t>(high << 8 | low));
    }
    QString text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    if (bytes.size() % 2 != 0) text += QChar::ReplacementCharacter;
    return text.toStdString();
}

}  // namespace

/// FromWgQuick on text already decoded.
Tunnels::Interface Tunnels::_parse_text(std::string_view text) {
    enum class Section { none, interface, peer };
    Section section = Section::none;
    Interface config;
    bool saw_private_key = false;
    for (const std::string& raw_line : split(text, "\n")) {
        const std::string line = go_trim(std::string_view{raw_line}.substr(0, raw_line.find('#')));
        const std::string lower = to_lower(line);
        if (line.empty()) continue;
        // A second [Interface] goes on with the same interface; each [Peer] begins a new peer.
        if (lower == "[interface]") {
            section = Section::interface;
            continue;
        }
        if (lower == "[peer]") {
            section = Section::peer;
            config.peers.emplace_back();
            continue;
        }
        if (section == Section::none) throw refusal("Line must occur in a section", line);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) throw refusal("Config key is missing an equals separator", line);
        const std::string key = to_lower(go_trim(std::string_view{line}.substr(0, equals)));
        const std::string value = go_trim(std::string_view{line}.substr(equals + 1));
        if (value.empty()) throw refusal("Key must have a value", line);
        if (section == Section::interface) {
            if (key == "privatekey") {
                config.private_key = key_in(value);
                saw_private_key = true;
            } else if (key == "listenport") {
                config.listen_port = number_in(value, 0, HIGHEST_PORT, "Invalid port");
            } else if (key == "address") {
                for (const std::string& entry : list_of(value))
                    config.addresses.push_back(range_in(entry).address.text());
            } else if (key == "dns") {
                for (const std::string& entry : list_of(value)) {
                    // What netip.ParseAddr takes is a server, zone and all; anything else is a search domain.
                    if (const std::optional<Address> server = address_of(entry)) {
                        config.dns_servers.push_back(server->text() + (server->zone.empty() ? "" : "%" + server->zone));
                    } else {
                        config.dns_search.push_back(entry);
                    }
                }
            } else if (key == "mtu") {
                number_in(value, 576, HIGHEST_PORT, "Invalid MTU");
            } else if (key == "preup" || key == "postup") {
                config.up_scripts.push_back(value);
            } else if (key == "predown" || key == "postdown") {
                config.down_scripts.push_back(value);
            } else if (key == "table") {
                table_in(value);
            } else {
                throw refusal("Invalid key for [Interface] section", key);
            }
        } else {
            Peer& peer = config.peers.back();
            if (key == "publickey") {
                peer.public_key = key_in(value);
            } else if (key == "presharedkey") {
                peer.preshared_key = key_in(value);
            } else if (key == "endpoint") {
                const Endpoint endpoint = endpoint_in(value);
                peer.endpoint = endpoint.bracketed ? "[" + endpoint.host + "]:" + std::to_string(endpoint.port)
                                                   : endpoint.host + ":" + std::to_string(endpoint.port);
            } else if (key == "persistentkeepalive") {
                peer.keepalive = value == "off" ? 0 : number_in(value, 0, HIGHEST_PORT, "Invalid persistent keepalive");
            } else if (key == "allowedips") {
                // Every line adds to the peer's ranges, which the driver holds masked to their network.
                for (const std::string& entry : list_of(value)) {
                    const Range range = range_in(entry);
                    peer.allowed_ips.push_back(range.address.masked(range.length).text() + "/" +
                                               std::to_string(range.length));
                }
            } else {
                throw refusal("Invalid key for [Peer] section", key);
            }
        }
    }
    if (!saw_private_key) throw refusal("An interface must have a private key", "[none specified]");
    for (const Peer& peer : config.peers) {
        if (peer.public_key.empty()) throw refusal("All peers must have public keys", "[none specified]");
    }
    config.public_key = wireguard_public_key(config.private_key);
    config.text = std::string{text};
    return config;
}

std::string Tunnels::resolve_endpoint(const std::string& endpoint) {
    const std::size_t colon = endpoint.rfind(':');
    const std::string host = endpoint.substr(0, colon);
    const std::string port = endpoint.substr(colon + 1);
    if (host.starts_with('[')) {
        // As wg prints it: the address's shortest form, with the zone it was given.
        const std::string inner = host.substr(1, host.size() - 2);
        const std::optional<Address> address = address_of(inner);
        if (!address) throw std::invalid_argument{"Unable to resolve endpoint: " + endpoint};
        return "[" + address->text() + (address->zone.empty() ? "" : "%" + address->zone) + "]:" + port;
    }
    if (ipv4_of(host)) return endpoint;
    // The simulated machine's resolver knows its own name alone; WireGuard takes the first address, IPv4 first.
    if (to_lower(host) == "localhost") return "127.0.0.1:" + port;
    throw std::invalid_argument{"Unable to resolve endpoint: " + endpoint};
}

Tunnels::Interface Tunnels::_parse(std::string_view bytes) {
    // FromWgQuickWithUnknownEncoding: the bytes as they are, then as UTF-16 (big-endian unless a mark says
    // otherwise; big-endian; little-endian); the first refusal is the one reported. No decoding removes UTF-8's
    // byte-order mark, so a file that begins with one is refused: its first line is not a section.
    Interface config;
    try {
        config = _parse_text(bytes);
    } catch (const std::invalid_argument& first) {
        bool read = false;
        for (const auto& [big_endian, bom] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, false}}) {
            try {
                config = _parse_text(from_utf16(bytes, big_endian, bom));
                read = true;
                break;
            } catch (const std::invalid_argument&) {
                continue;
            }
        }
        if (!read) throw;
    }
    // The service resolves each name once, as it starts; "wg show" prints what it found.
    for (Peer& peer : config.peers) {
        if (!peer.endpoint.empty()) peer.resolved = resolve_endpoint(peer.endpoint);
    }
    return config;
}

}  // namespace zephyn::sandbox
