#include "core/tunnel/tunnel_names.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/tunnel/tunnel_types.h"

namespace zephyn {
namespace {

bool is_ascii_alphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool continues_a_char(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// FNV-1a: the same on every system and in every build.
std::uint32_t digest_of(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

}  // namespace

std::string interface_name_for(std::string_view region) {
    std::string name;
    for (const char c : region) {
        if (is_ascii_alphanumeric(c)) {
            name += c;
        } else if (!continues_a_char(c)) {
            name += '_';
        }
    }
    std::string full = std::string{INTERFACE_PREFIX} + (name.empty() ? "default" : name);
    if (full.size() <= LONGEST_TUNNEL_NAME) return full;
    // WireGuard for Windows refuses a longer name. The digest of the whole region keeps two regions that begin alike
    // apart, and gives a server the same name at every connect, so that its leftover tunnel is still recognised.
    const std::string digest = fmt::format("{:08x}", digest_of(region));
    return full.substr(0, LONGEST_TUNNEL_NAME - 1 - digest.size()) + "_" + digest;
}

bool is_our_tunnel(std::string_view interface) {
    if (interface.empty()) return false;
    if (interface.starts_with(INTERFACE_PREFIX)) return true;
    for (const std::string_view prefix : LEGACY_INTERFACE_PREFIXES) {
        if (interface.starts_with(prefix)) return true;
    }
    return false;
}

std::string service_name(std::string_view interface) {
    return "WireGuardTunnel$" + std::string{interface};
}

std::string quoted_literal(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        switch (c) {
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\\': quoted += "\\\\"; break;
            case '\'': quoted += "\\'"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    quoted += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "'";
}

}  // namespace zephyn
