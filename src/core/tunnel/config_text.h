// The WireGuard configuration text that a tunnel is installed from: rendered from its fields, read, and fitted to a
// mode. Functions of their arguments, for any thread; prepare_config_text logs what it drops.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tunnel/tunnel_types.h"

namespace zephyn::wireguard {

/// Throws WireGuardError naming the fields that are missing.
std::string render_config(const WireGuardConfig& c);

/// The value of the first line "name = value" with a value, in any section and letter case; none without one.
std::optional<std::string> extract_field(std::string_view config_text, std::string_view field_name);

/// Adds "PersistentKeepalive = 25" to the first [Peer] unless some line sets a keep-alive already. Without one,
/// a split tunnel carries no traffic until a program uses it, so the first handshake would not come.
std::string inject_keepalive_if_missing(std::string_view config_text);

/// Makes the first [Peer]'s AllowedIPs what the mode needs, and only that: whatever the text carried is replaced.
std::string rewrite_allowed_ips_for_mode(std::string_view config_text, TunnelMode mode);

/// The /24 of the first IPv4 address of an Address value; "10.0.0.0/8" when it has none.
std::string derive_split_subnet(std::string_view interface_address);

/// One entry of a DNS value, in the form that WireGuard for Windows reads.
struct DnsEntry {
    enum class Kind { ipv4, ipv6, search_domain };
    Kind kind;
    /// Dotted decimal, IPv6's shortest form, or the host name as written.
    std::string text;
};

/// An entry read as its writer meant it: an IPv4 address with leading zeros, a sign or blanks around its numbers is
/// that address. None for what is no address and no host name.
std::optional<DnsEntry> read_dns_entry(std::string_view entry);

/// The IPv4 addresses of a DNS value, in dotted decimal and in its order.
std::vector<std::string> parse_dns_ipv4(std::string_view dns_field);

struct NormalisedText {
    std::string text;
    /// The lines without a value, and the DNS entries that were no address ("DNS 300.1.1.1"), as written.
    std::vector<std::string> dropped;
};

/// Without the "key =" lines that have no value, which WireGuard refuses, and with every DNS line's entries as
/// read_dns_entry reads them, less those it cannot read (a line left with none goes); the text as it was where
/// nothing changed.
NormalisedText normalise_values(std::string_view config_text);

/// Throws WireGuardError naming the first PreUp, PostUp, PreDown or PostDown key.
void refuse_scripts(std::string_view config_text);

/// What connect installs: the raw text or the rendered one, with its DNS values normalised, a keep-alive and the
/// mode's AllowedIPs. Throws WireGuardError for a text over MAX_CONFIG_BYTES or one that runs scripts.
std::string prepare_config_text(const WireGuardConfig& config);

}  // namespace zephyn::wireguard
