// The settings that are built into the program. Read-only, so any thread may use them.
#pragma once

#include <array>
#include <string_view>

namespace zephyn {

/// Names the program to the user.
inline constexpr std::string_view APP_NAME = "Zephyn";
/// Names what the program leaves on the machine: its folder, tunnels, firewall rules and scheduled task.
inline constexpr std::string_view APP_ID = "Zephyn";
/// The ids of earlier releases. What they left behind counts as our own.
inline constexpr std::array<std::string_view, 1> LEGACY_APP_IDS{"Trelvik"};

inline constexpr struct { std::string_view firewall_rule_prefix = "Zephyn_SplitTunnel_"; } SPLIT_TUNNEL;
static_assert(SPLIT_TUNNEL.firewall_rule_prefix.starts_with(APP_ID));

inline constexpr struct { std::string_view level = "INFO"; } LOG_CONFIG;

// Filled in by the build: see addresses.cmake.
extern const std::string_view APP_VERSION;
extern const std::string_view SUPABASE_URL;
extern const std::string_view SUPABASE_PUBLISHABLE_KEY;
extern const std::string_view ZEPHYN_SITE_BASE;
extern const std::string_view ZEPHYN_SUPPORT_EMAIL;
extern const std::string_view GEOIP_URL;
extern const std::string_view SPEEDTEST_SERVERS_URL;

}  // namespace zephyn
