// What a tunnel carries, which the preferences remember and every layer above reads: a plain value, for any thread.
#pragma once

#include <optional>
#include <string_view>

namespace zephyn {

/// What the tunnel carries. Split: its own subnet and IPv4 DNS servers, for the per-program redirector. Full: all
/// IPv4 and IPv6 traffic.
enum class TunnelMode { split, full };

/// "split" or "full", as the preferences, the events and the snapshot write it.
std::string_view mode_text(TunnelMode mode);
/// The mode that the text names; none for any other text, which its reader refuses.
std::optional<TunnelMode> parse_tunnel_mode(std::string_view text);

}  // namespace zephyn
