// The countries that the lists and the map know: their names in the lists, their places on the map, the names a user
// may type for them, and the residential preview. Plain data; any thread reads them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/widgets/lat_lng.h"

namespace zephyn::main_window {

struct CountryInfo {
    std::string_view code;
    /// The same Portuguese text in every interface language.
    std::string_view display_name;
};

/// A place as the map takes it.
using kit::LatLng;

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
