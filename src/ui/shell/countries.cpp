#include "ui/shell/countries.h"

#include <algorithm>

#include "support/text.h"

namespace zephyn::main_window {

const std::array<CountryInfo, 26> COUNTRY_INFO{{
    {"IN", "India"},       {"BR", "Brasil"},          {"FR", "França"},    {"IT", "Itália"},  {"DE", "Alemanha"},
    {"SI", "Eslovénia"},   {"AT", "Áustria"},         {"PT", "Portugal"},  {"ES", "Espanha"}, {"US", "Estados Unidos"},
    {"GB", "Reino Unido"}, {"NL", "Países Baixos"},   {"BE", "Bélgica"},   {"CH", "Suíça"},   {"IE", "Irlanda"},
    {"PL", "Polónia"},     {"CZ", "República Checa"}, {"CA", "Canadá"},    {"MX", "México"},  {"AR", "Argentina"},
    {"JP", "Japão"},       {"SG", "Singapura"},       {"AU", "Austrália"}, {"RO", "Roménia"}, {"SE", "Suécia"},
    {"HK", "Hong Kong"},
}};

const std::array<CountryPosition, 49> COUNTRY_LATLNG{{
    {"IN", {28.61, 77.21}},  {"BR", {-15.78, -47.93}}, {"FR", {48.85, 2.35}},    {"IT", {41.9, 12.5}},
    {"DE", {52.52, 13.4}},   {"SI", {46.05, 14.51}},   {"AT", {48.21, 16.37}},   {"PT", {38.72, -9.14}},
    {"ES", {40.42, -3.7}},   {"US", {38.9, -77.04}},   {"GB", {51.51, -0.13}},   {"NL", {52.37, 4.9}},
    {"BE", {50.85, 4.35}},   {"CH", {46.95, 7.45}},    {"IE", {53.35, -6.26}},   {"PL", {52.23, 21.01}},
    {"CZ", {50.08, 14.44}},  {"CA", {45.42, -75.7}},   {"MX", {19.43, -99.13}},  {"AR", {-34.61, -58.38}},
    {"JP", {35.68, 139.69}}, {"SG", {1.35, 103.82}},   {"AU", {-35.28, 149.13}}, {"RO", {44.43, 26.1}},
    {"SE", {59.33, 18.07}},  {"HK", {22.32, 114.17}},  {"EE", {59.44, 24.75}},   {"CY", {35.17, 33.36}},
    {"FI", {60.17, 24.94}},  {"NO", {59.91, 10.75}},   {"DK", {55.68, 12.57}},   {"CL", {-33.45, -70.67}},
    {"CO", {4.71, -74.07}},  {"PE", {-12.05, -77.04}}, {"ZA", {-26.2, 28.05}},   {"KR", {37.57, 126.98}},
    {"TR", {41.01, 28.98}},  {"AE", {25.2, 55.27}},    {"NZ", {-36.85, 174.76}}, {"GR", {37.98, 23.73}},
    {"HU", {47.5, 19.04}},   {"BG", {42.7, 23.32}},    {"UA", {50.45, 30.52}},   {"IS", {64.15, -21.94}},
    {"IL", {32.08, 34.78}},  {"TW", {25.03, 121.57}},  {"TH", {13.76, 100.5}},   {"MY", {3.14, 101.69}},
    {"ID", {-6.21, 106.85}},
}};

const std::array<std::pair<std::string_view, std::string_view>, 46> COUNTRY_NAME_ALIASES{{
    {"india", "IN"},
    {"brazil", "BR"},
    {"france", "FR"},
    {"italy", "IT"},
    {"germany", "DE"},
    {"alemanha", "DE"},
    {"slovenia", "SI"},
    {"eslovenia", "SI"},
    {"austria", "AT"},
    {"portugal", "PT"},
    {"spain", "ES"},
    {"espanha", "ES"},
    {"united states", "US"},
    {"estados unidos", "US"},
    {"united kingdom", "GB"},
    {"england", "GB"},
    {"great britain", "GB"},
    {"reino unido", "GB"},
    {"netherlands", "NL"},
    {"holanda", "NL"},
    {"paises baixos", "NL"},
    {"belgium", "BE"},
    {"belgica", "BE"},
    {"switzerland", "CH"},
    {"suica", "CH"},
    {"ireland", "IE"},
    {"poland", "PL"},
    {"polonia", "PL"},
    {"czech republic", "CZ"},
    {"republica checa", "CZ"},
    {"canada", "CA"},
    {"mexico", "MX"},
    {"argentina", "AR"},
    {"japan", "JP"},
    {"japao", "JP"},
    {"singapore", "SG"},
    {"singapura", "SG"},
    {"australia", "AU"},
    {"romania", "RO"},
    {"romenia", "RO"},
    {"sweden", "SE"},
    {"suecia", "SE"},
    {"hong kong", "HK"},
    {"uk", "GB"},
    {"usa", "US"},
    {"eua", "US"},
}};

const std::array<std::string_view, 15> RESIDENTIAL_COVERAGE{"IT", "DE", "FR", "GB", "BE", "AT", "RO", "PL",
                                                            "SE", "AU", "US", "CA", "HK", "JP", "SG"};

// Addresses of the documentation ranges: the list is a preview and names no real host.
const std::array<std::pair<std::string_view, std::string_view>, 12> RESIDENTIAL_VIRTUAL_IPS{{
    {"DE", "203.0.113.11"},
    {"FR", "203.0.113.24"},
    {"GB", "203.0.113.37"},
    {"IT", "203.0.113.42"},
    {"BE", "203.0.113.58"},
    {"AT", "203.0.113.63"},
    {"RO", "198.51.100.71"},
    {"PL", "198.51.100.86"},
    {"SE", "198.51.100.94"},
    {"US", "192.0.2.105"},
    {"CA", "192.0.2.118"},
    {"AU", "192.0.2.127"},
}};

std::string flag_emoji(std::string_view code) {
    const std::string upper = to_upper(code);
    if (upper.size() != 2 || !std::ranges::all_of(upper, [](char letter) { return letter >= 'A' && letter <= 'Z'; }))
        return {};
    std::string flag;
    for (const char letter : upper) {
        // The symbols for A to Z are U+1F1E6 to U+1F1FF: in UTF-8, F0 9F 87 A6 to F0 9F 87 BF.
        flag += "\xF0\x9F\x87";
        flag += static_cast<char>(0xA6 + (letter - 'A'));
    }
    return flag;
}

std::optional<CountryInfo> country_info(std::string_view code) {
    const std::string upper = to_upper(code);
    const auto* found = std::ranges::find(COUNTRY_INFO, std::string_view{upper}, &CountryInfo::code);
    if (found == COUNTRY_INFO.end()) return std::nullopt;
    return *found;
}

std::optional<LatLng> country_position(std::string_view code) {
    const std::string upper = to_upper(code);
    const auto* found = std::ranges::find(COUNTRY_LATLNG, std::string_view{upper}, &CountryPosition::code);
    if (found == COUNTRY_LATLNG.end()) return std::nullopt;
    return found->position;
}

std::optional<std::string_view> alias_code(std::string_view name) {
    const auto* found =
        std::ranges::find(COUNTRY_NAME_ALIASES, name, &std::pair<std::string_view, std::string_view>::first);
    if (found == COUNTRY_NAME_ALIASES.end()) return std::nullopt;
    return found->second;
}

}  // namespace zephyn::main_window
