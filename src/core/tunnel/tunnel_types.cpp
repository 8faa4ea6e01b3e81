#include "core/tunnel/tunnel_types.h"

namespace zephyn {

std::string_view mode_text(TunnelMode mode) {
    return mode == TunnelMode::full ? "full" : "split";
}

std::optional<TunnelMode> parse_tunnel_mode(std::string_view text) {
    if (text == "split") return TunnelMode::split;
    if (text == "full") return TunnelMode::full;
    return std::nullopt;
}

}  // namespace zephyn
