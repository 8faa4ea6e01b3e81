// How WireGuard for Windows reads a tunnel's configuration file, as its documentation and its behaviour show:
// sections and keys in any letter case, a "#" ending what a line says, every key of wg(8) and wg-quick(8) that it
// knows and no other, a value for every key, and each address, range, endpoint and DNS entry parsed as such. What it
// cannot read keeps the service from starting, with the reason in its log.
#include <QHostAddress>
#include <QString>
#include <algorithm>

#include <fmt/format.h>

#include "sandbox/backend/slot_pool.h"
#include "sandbox/machine/tunnels.h"
#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t KEY_BYTES = 32;

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

/// A number in plain decimal, as Go's parsers read one: no sign, no blank, no leading zero.
std::optional<std::int64_t> plain_number(std::string_view text, std::int64_t high) {
    if (!is_digits(text) || (text.size() > 1 && text.starts_with('0')) || text.size() > 6) return std::nullopt;
    const std::int64_t number = *parse_integer(text);
    if (number > high) return std::nullopt;
    return number;
}

/// Four plain numbers of 0 to 255: "010.066.066.001", "+10.66.66.1" and "10.66. 66.1" are none.
bool is_ipv4(std::string_view text) {
    const std::vector<std::string> parts = split(text, ".");
    return parts.size() == 4 &&
           std::ranges::all_of(parts, [](const std::string& part) { return plain_number(part, 255).has_value(); });
}

bool is_ipv6(std::string_view text) {
    const QHostAddress address{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))};
    return contains(text, ":") && !contains(text, "%") && !contains(text, " ") &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool is_host_name(std::string_view text) {
    const std::vector<std::string> labels = split(text, ".");
    return text.size() <= 253 && std::ranges::any_of(text, is_letter) &&
           std::ranges::all_of(labels, [](const std::string& label) {
               return !label.empty() && label.size() <= 63 && !label.starts_with('-') && !label.ends_with('-') &&
                      std::ranges::all_of(label, [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
           });
}

/// The entries of a list value, each trimmed; WireGuard refuses an empty one ("a,,b", "a,").
std::vector<std::string> list_of(const std::string& key, const std::string& value) {
    std::vector<std::string> entries;
    for (const std::string& entry : split(value, ",")) {
        if (trim(entry).empty()) throw std::invalid_argument{"Two commas in a row in " + key};
        entries.push_back(trim(entry));
    }
    return entries;
}

/// An address with an optional prefix length: "10.66.66.2/32", "fd42::2".
std::string range_in(const std::string& key, const std::string& entry) {
    const std::size_t slash = entry.find('/');
    const std::string address = entry.substr(0, slash);
    const bool v4 = is_ipv4(address);
    if (!v4 && !is_ipv6(address)) throw std::invalid_argument{"Invalid " + key + ": " + entry};
    if (slash != std::string::npos && !plain_number(entry.substr(slash + 1), v4 ? 32 : 128)) {
        throw std::invalid_argument{"Invalid " + key + ": " + entry};
    }
    return entry;
}

int number_in(const std::string& key, const std::string& value, std::int64_t low, std::int64_t high) {
    const std::optional<std::int64_t> number = plain_number(value, high);
    if (!number || *number < low) throw std::invalid_argument{"Invalid " + key + ": " + value};
    return static_cast<int>(*number);
}

std::string key_in(const std::string& key, const std::string& value) {
    const std::optional<std::string> decoded = from_base64(value);
    if (!decoded || decoded->size() != KEY_BYTES) throw std::invalid_argument{"Invalid " + key};
    return value;
}

/// "host:port" or "[v6]:port".
std::string endpoint_in(const std::string& value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || !plain_number(value.substr(colon + 1), 65535)) {
        throw std::invalid_argument{"Invalid endpoint: " + value};
    }
    std::string host = value.substr(0, colon);
    const bool bracketed = host.starts_with('[') && host.ends_with(']');
    if (bracketed ? !is_ipv6(host.substr(1, host.size() - 2)) : !is_ipv4(host) && !is_host_name(host)) {
        throw std::invalid_argument{"Invalid endpoint: " + value};
    }
    // A run of digits and dots is an address or nothing, never a name.
    if (!bracketed && !is_ipv4(host) && std::ranges::all_of(host, [](char c) { return c == '.' || is_digit(c); })) {
        throw std::invalid_argument{"Invalid endpoint: " + value};
    }
    return value;
}

}  // namespace

std::string Tunnels::resolve_endpoint(const std::string& endpoint) {
    const std::size_t colon = endpoint.rfind(':');
    const std::string host = endpoint.substr(0, colon);
    const std::string port = endpoint.substr(colon + 1);
    if (host.starts_with('[')) {
        // As wg prints it: the address's shortest form.
        const QHostAddress address{QString::fromStdString(host.substr(1, host.size() - 2))};
        return "[" + address.toString().toStdString() + "]:" + port;
    }
    if (is_ipv4(host)) return endpoint;
    // The simulated machine's resolver knows its own name alone; WireGuard takes the first address, IPv4 first.
    if (to_lower(host) == "localhost") return "127.0.0.1:" + port;
    throw std::invalid_argument{"Unable to resolve endpoint: " + endpoint};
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
        if (value.empty()) throw std::invalid_argument{"Key must have a value: " + key};
        if (section == Section::interface) {
            if (lower == "privatekey") {
                config.private_key = key_in(key, value);
            } else if (lower == "listenport") {
                config.listen_port = number_in(key, value, 0, 65535);
            } else if (lower == "address") {
                for (const std::string& entry : list_of(key, value)) {
                    config.addresses.push_back(range_in(key, entry).substr(0, entry.find('/')));
                }
            } else if (lower == "dns") {
                for (const std::string& entry : list_of(key, value)) {
                    // What is no address is a search domain; a run of digits, dots and signs is neither.
                    if (!is_ipv4(entry) && !is_ipv6(entry) && !is_host_name(entry)) {
                        throw std::invalid_argument{"Invalid DNS: " + entry};
                    }
                }
            } else if (lower == "mtu") {
                number_in(key, value, 576, 65535);
            } else if (lower == "preup" || lower == "postup") {
                config.up_scripts.push_back(value);
            } else if (lower == "predown" || lower == "postdown") {
                config.down_scripts.push_back(value);
            } else if (lower != "table") {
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
                peer.endpoint = endpoint_in(value);
                // The service resolves a name once, as it starts; "wg show" prints what it found.
                peer.resolved = resolve_endpoint(peer.endpoint);
            } else if (lower == "persistentkeepalive") {
                peer.keepalive = value == "off" ? 0 : number_in(key, value, 0, 65535);
            } else if (lower == "allowedips") {
                // Every line adds to the peer's ranges.
                for (const std::string& entry : list_of(key, value)) peer.allowed_ips.push_back(range_in(key, entry));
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

}  // namespace zephyn::sandbox
