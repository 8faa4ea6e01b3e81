#include "i18n/i18n.h"

#include <atomic>

#include <gmock/gmock.h>

#include "support/clock.h"
#include "support/thread.h"

namespace zephyn {
namespace {

class I18n : public testing::Test {
protected:
    void SetUp() override { set_language("en"); }
    void TearDown() override { set_language("en"); }
};

TEST_F(I18n, FillsNamedValuesIntoTheActiveLanguagesText) {
    EXPECT_EQ(t("CONN_CONNECTING_TO", {{"country", "Portugal"}}), "Connecting to Portugal…");
    EXPECT_EQ(t("CONN_CONNECTING_TO"), "Connecting to {country}…");
    EXPECT_EQ(t("CONN_CONNECTING_TO", {}), "Connecting to {country}…");
    EXPECT_EQ(t("CONN_CONNECTING_TO", {{"name", "x"}}), "Connecting to {country}…");
    EXPECT_EQ(t("SET_RENEWS_IN", {{"days", 3}, {"s", "s"}, {"country", "Portugal"}}), "Renews in 3 days");
    EXPECT_EQ(t("SUB_URGENCY", {{"days", 1}, {"s", std::string{}}}), "1 day remaining — renew now!");
    EXPECT_EQ(t("CONN_REQUEST_COUNTRY"), "+  Request another country...");
    EXPECT_EQ(t("NO_SUCH_KEY"), "NO_SUCH_KEY");
    EXPECT_EQ(t("NO_SUCH_KEY", {{"country", "Portugal"}}), "NO_SUCH_KEY");

    set_language("pt");
    EXPECT_EQ(t("CONN_CONNECTING_TO", {{"country", "Portugal"}}), "A ligar a Portugal…");
    EXPECT_EQ(t("SUB_URGENCY", {{"days", 2}, {"s", "s"}}), "2 dias restantes — renova agora!");
    EXPECT_EQ(t("CONN_REQUEST_COUNTRY"), "+  Pedir outro país...");
}

TEST_F(I18n, AnEmptyTextIsNeverReplacedByEnglish) {
    for (const std::string_view language : AVAILABLE_LANGUAGES) {
        set_language(language);
        EXPECT_EQ(t("ABOUT_POWERED"), "") << language;
    }
}

TEST_F(I18n, OnlyAListedCodeWrittenExactlySelectsALanguage) {
    const struct {
        std::string_view given;
        std::string_view active;
        std::string_view settings;
    } cases[] = {
        {"fr", "fr", "Paramètres"}, {"es", "es", "Ajustes"},  {"pt", "pt", "Definições"},
        {"en", "en", "Settings"},   {"FR", "en", "Settings"}, {"pt-PT", "en", "Settings"},
        {" pt", "en", "Settings"},  {"xx", "en", "Settings"}, {"", "en", "Settings"},
    };
    for (const auto& [given, active, settings] : cases) {
        set_language("pt");
        set_language(given);
        EXPECT_EQ(get_language(), active) << given;
        EXPECT_EQ(t("TAB_SETTINGS"), settings) << given;
    }
    EXPECT_EQ(LANGUAGE_NAMES["pt"], "Português");
    EXPECT_EQ(LANGUAGE_NAMES["xx"], "");
}

TEST_F(I18n, CountryNamesIgnoreCaseButNotBlanks) {
    const struct {
        std::string_view language;
        std::string_view code;
        std::string_view name;
    } cases[] = {
        {"en", "", ""},
        {"en", "xx", "XX"},
        {"en", "sk", "Slovakia"},
        {"pt", "sk", "Eslováquia"},
        {"en", "uk", "United Kingdom"},
        {"pt", "uk", "Reino Unido"},
        {"fr", "Gb", "Royaume-Uni"},
        {"es", "UK", "Reino Unido"},
        {"en", " gb", " GB"},
        {"fr", "us", "États-Unis"},
    };
    for (const auto& [language, code, name] : cases) {
        set_language(language);
        EXPECT_EQ(country_name(code), name) << language << " " << code;
    }
}

// Each result must be one language's whole text: a look-up that read the language more than once could mix them.
TEST_F(I18n, ALanguageChangeDuringALookUpGivesOneLanguageThroughout) {
    std::atomic<bool> stop = false;
    const Thread flipper = start_thread("flipper", [&] {
        while (!stop) {
            set_language("fr");
            set_language("en");
        }
    });

    int english = 0;
    int french = 0;
    const Instant give_up = get_clock().now() + 30s;
    while ((english < 1000 || french < 1000) && get_clock().now() < give_up) {
        const std::string tooltip = t("TRAY_TOOLTIP_CONNECTED", {{"country", "X"}});
        const std::string country = country_name("de");
        if (tooltip == "Zephyn VPN · Connected to X") {
            ++english;
        } else if (tooltip == "Zephyn VPN · Connecté à X") {
            ++french;
        } else {
            ADD_FAILURE() << tooltip;
            break;
        }
        ASSERT_TRUE(country == "Germany" || country == "Allemagne") << country;
    }
    stop = true;
    EXPECT_TRUE(flipper.join(get_clock(), 30s));
    EXPECT_GE(english, 1000);
    EXPECT_GE(french, 1000);
}

}  // namespace
}  // namespace zephyn
