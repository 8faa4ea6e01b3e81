// The main window's fixed values: intervals, sizes, the web site's paths and the country tables. Plain data, the same
// for every window; any thread reads them.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zephyn::main_window {

using namespace std::chrono_literals;

/// Side of the square that holds the round connect button, in logical pixels.
inline constexpr int ZEPHYN_SIZE = 240;
/// The least time between two usage reports while connected.
inline constexpr std::chrono::seconds REPORT_INTERVAL = 30s;
/// The world map's size in logical pixels: longitude -180..180 runs over the width, latitude 90..-90 down the height.
inline constexpr int MAP_W = 680;
inline constexpr int MAP_H = 340;

/// The text of the request-another-country option, in the active language.
std::string request_country_sentinel();
/// The key of that option in the residential coverage list.
inline constexpr std::string_view REQUEST_COUNTRY_SENTINEL_CODE = "__request__";

// Paths on the product's web site.
inline constexpr std::string_view SITE_DOWNLOAD = "/download";
inline constexpr std::string_view SITE_PRICING = "/pricing";
inline constexpr std::string_view SITE_CHECKOUT_PRIVATE = "/checkout?type=private";
inline constexpr std::string_view SITE_CHECKOUT_RESIDENTIAL = "/checkout?type=residential";
inline constexpr std::string_view SITE_PLANS = "/plans";
inline constexpr std::string_view SITE_ACCOUNT = "/account";
inline constexpr std::string_view SITE_TERMS = "/legal/terms";
inline constexpr std::string_view SITE_PRIVACY = "/legal/privacy";
/// The site's base address followed by `path`.
std::string site_link(std::string_view path);

struct CountryInfo {
    std::string_view code;
    /// The same Portuguese text in every interface language.
    std::string_view display_name;
};

struct LatLng {
    double latitude;
    double longitude;
};

struct CountryPosition {
    std::string_view code;
    LatLng position;
};

/// The countries the lists show with a name of their own, in their order.
extern const std::array<CountryInfo, 26> COUNTRY_INFO;
/// Map positions: those of COUNTRY_INFO in its order, then 23 countries more.
extern const std::array<CountryPosition, 49> COUNTRY_LATLNG;
/// Typed country names, lower case without accents, in English or Portuguese, to their codes.
extern const std::array<std::pair<std::string_view, std::string_view>, 46> COUNTRY_NAME_ALIASES;
/// What the private-IP request offers for a residential address, in order.
extern const std::array<std::string_view, 15> RESIDENTIAL_COVERAGE;
/// The residential list's entries, for display only: picking one connects nothing.
extern const std::array<std::pair<std::string_view, std::string_view>, 12> RESIDENTIAL_VIRTUAL_IPS;
/// What picking a residential entry says.
inline constexpr std::string_view RESIDENTIAL_SOON = "Pool residencial em breve, sem IPs ainda.";
/// The flag of a code that no table names.
inline constexpr std::string_view WHITE_FLAG = "\U0001F3F3\uFE0F";

/// The code's two regional-indicator symbols; empty for what is not two letters.
std::string flag_emoji(std::string_view code);
/// The entries of a code, upper-cased first.
std::optional<CountryInfo> country_info(std::string_view code);
std::optional<LatLng> country_position(std::string_view code);
/// The code of an alias, as it is given.
std::optional<std::string_view> alias_code(std::string_view name);

}  // namespace zephyn::main_window
