#include "config/tunnel_mode.h"

#include <array>
#include <utility>

namespace zephyn {
namespace {

constexpr std::array<std::pair<TunnelMode, std::string_view>, 2> MODES{{
    {TunnelMode::split, "split"},
    {TunnelMode::full, "full"},
}};
static_assert(MODES[0].first == TunnelMode::split && MODES[1].first == TunnelMode::full, "in the enum's order");

}  // namespace

std::string_view mode_text(TunnelMode mode) {
    return MODES.at(static_cast<std::size_t>(mode)).second;
}

std::optional<TunnelMode> parse_tunnel_mode(std::string_view text) {
    for (const auto& [mode, name] : MODES) {
        if (name == text) return mode;
    }
    return std::nullopt;
}

}  // namespace zephyn
