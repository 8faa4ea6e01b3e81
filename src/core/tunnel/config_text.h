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

/// One entry of a DNS value, as WireGuard for Windows reads it: a server, or else a search domain.
struct DnsEntry {
    enum class Kind { ipv4, ipv6, search_domain };
    Kind kind;
    /// As written, trimmed.
    std::string text;
};

/// What the service makes of an entry: an address in dotted decimal without leading zeros or signs, or an IPv6
/// address (a zone allowed), is a server; anything else, "010.066.066.001" and "corp_internal" included, a search
/// domain. None for an empty entry, for which WireGuard refuses the whole file.
std::optional<DnsEntry> read_dns_entry(std::string_view entry);

/// The IPv4 servers of a DNS value, in its order.
std::vector<std::string> parse_dns_ipv4(std::string_view dns_field);

struct NormalisedText {
    std::string text;
    /// The lines without a value, as written.
    std::vector<std::string> dropped;
};

/// Without the "key =" lines that have no value and the DNS entries that are empty, both of which WireGuard refuses
/// (a DNS line left with none goes); the text as it was where nothing changed.
NormalisedText normalise_values(std::string_view config_text);

/// Throws WireGuardError for a Table line whose value the service refuses: only off, auto, main or a number.
void refuse_unknown_table(std::string_view config_text);

/// Throws WireGuardError naming the first PreUp, PostUp, PreDown or PostDown key.
void refuse_scripts(std::string_view config_text);

/// What connect installs: the raw text or the rendered one, with its DNS values normalised, a keep-alive and the
/// mode's AllowedIPs. Throws WireGuardError for a text over MAX_CONFIG_BYTES, one that runs scripts, or one with a
/// routing table that the service refuses.
std::string prepare_config_text(const WireGuardConfig& config);

}  // namespace zephyn::wireguard
