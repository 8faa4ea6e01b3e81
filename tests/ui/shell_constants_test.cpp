#include <set>

#include <gmock/gmock.h>

#include "config/settings.h"
#include "i18n/i18n.h"
#include "support/text.h"
#include "ui/shell/constants.h"
#include "ui/shell/countries.h"

namespace zephyn::main_window {
namespace {

bool dotted_quad(std::string_view address) {
    const std::vector<std::string> parts = split(address, ".");
    return parts.size() == 4 && std::ranges::all_of(parts, [](const std::string& part) {
               const auto number = parse_integer(part);
               return number && *number >= 0 && *number <= 255 && std::to_string(*number) == part;
           });
}

TEST(CountryTables, HoldTheirCountriesOnceAndEveryCodeTheListsNameHasANameOfItsOwn) {
    std::set<std::string_view> named;
    for (std::size_t i = 0; i < COUNTRY_INFO.size(); ++i) {
        named.insert(COUNTRY_INFO[i].code);
        EXPECT_EQ(COUNTRY_LATLNG[i].code, COUNTRY_INFO[i].code) << i;
    }
    EXPECT_EQ(named.size(), COUNTRY_INFO.size());
    std::set<std::string_view> placed;
    for (const auto& entry : COUNTRY_LATLNG) placed.insert(entry.code);
    EXPECT_EQ(placed.size(), COUNTRY_LATLNG.size());

    for (const auto& [alias, code] : COUNTRY_NAME_ALIASES) EXPECT_TRUE(named.contains(code)) << alias;
    for (const auto code : RESIDENTIAL_COVERAGE) EXPECT_TRUE(named.contains(code)) << code;
    for (const auto& [code, address] : RESIDENTIAL_VIRTUAL_IPS) {
        EXPECT_TRUE(named.contains(code)) << code;
        EXPECT_TRUE(dotted_quad(address)) << address;
    }
}

TEST(CountryTables, LookUpsTakeAnyCaseAndSayWhatTheyLack) {
    EXPECT_EQ(country_info("br")->display_name, "Brasil");
    EXPECT_EQ(country_position("br")->latitude, -15.78);
    // On the map without a name of its own, and neither.
    EXPECT_EQ(country_info("FI"), std::nullopt);
    EXPECT_EQ(country_position("FI")->longitude, 24.94);
    EXPECT_EQ(country_position("XX"), std::nullopt);
    EXPECT_EQ(alias_code("great britain"), "GB");
    EXPECT_EQ(alias_code("Brasil"), std::nullopt);

    EXPECT_EQ(flag_emoji("br"), "\U0001F1E7\U0001F1F7");
    EXPECT_EQ(flag_emoji("ZA"), "\U0001F1FF\U0001F1E6");
    EXPECT_EQ(flag_emoji("B"), "");
    EXPECT_EQ(flag_emoji("B1"), "");
}

TEST(MainWindowConstants, TheRequestOptionFollowsTheLanguageAndLinksGoToTheSite) {
    set_language("pt");
    EXPECT_EQ(request_country_sentinel(), "+  Pedir outro país...");
    set_language("en");
    EXPECT_EQ(request_country_sentinel(), "+  Request another country...");
    EXPECT_EQ(site_link(SITE_CHECKOUT_PRIVATE), std::string{ZEPHYN_SITE_BASE} + "/checkout?type=private");
}

}  // namespace
}  // namespace zephyn::main_window
