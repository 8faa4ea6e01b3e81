#include "i18n/tables.h"

#include <gmock/gmock.h>

#include "i18n/language_files.h"
#include "support/json.h"

namespace zephyn {
namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;

std::vector<std::string> keys_of(const TextTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, text] : table) keys.push_back(key);
    return keys;
}

// The keys of a language file's texts as the file holds them, whatever their values, in the table's order.
std::vector<std::string> keys_in_file(std::string_view file) {
    const Json parsed = parse_json(file).value_or(Json{});
    std::vector<std::string> keys;
    for (const auto& [key, text] : member(parsed, "texts").items()) keys.push_back(key);
    std::ranges::sort(keys);
    return keys;
}

std::set<std::string> placeholders_of(std::string_view text) {
    std::set<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        names.emplace(text.substr(open + 1, text.find('}', open) - open - 1));
    }
    return names;
}

// What a translator carries over unchanged, in any order: runs of blanks, the kind of ellipsis, and the symbols.
std::multiset<std::string> form_of(std::string_view text) {
    static constexpr std::array<std::string_view, 10> symbols{"…", "...", "→", "←", "·", "—", "•", "✓", "◆", "€"};
    std::multiset<std::string> marks;
    for (std::size_t at = 0; at < text.size();) {
        const auto symbol =
            std::ranges::find_if(symbols, [&](std::string_view s) { return text.substr(at).starts_with(s); });
        if (symbol != symbols.end()) {
            marks.emplace(*symbol);
            at += symbol->size();
        } else if (text.substr(at, 2) == "  ") {
            const std::size_t end = std::min(text.find_first_not_of(' ', at), text.size());
            marks.emplace(text.substr(at, end - at));
            at = end;
        } else {
            ++at;
        }
    }
    return marks;
}

TEST(Translations, EveryLanguageHoldsTheEnglishKeysWithTheirPlaceholders) {
    const TextTable& english = translations(0);
    // Every entry of the English file is a text, and none is lost on the way into the table.
    EXPECT_FALSE(english.empty());
    EXPECT_THAT(keys_of(english), ElementsAreArray(keys_in_file(language_files::en)));
    for (std::size_t language = 1; language < AVAILABLE_LANGUAGES.size(); ++language) {
        SCOPED_TRACE(AVAILABLE_LANGUAGES[language]);
        const TextTable& table = translations(language);
        EXPECT_THAT(keys_of(table), ElementsAreArray(keys_of(english)));
        for (const auto& [key, text] : table) {
            if (!english.contains(key)) continue;
            EXPECT_EQ(placeholders_of(text), placeholders_of(english.at(key))) << key;
            EXPECT_EQ(form_of(text), form_of(english.at(key))) << key;
        }
    }
}

TEST(Translations, SomeTextsAreTheSameInEveryLanguage) {
    for (std::size_t language = 0; language < AVAILABLE_LANGUAGES.size(); ++language) {
        SCOPED_TRACE(AVAILABLE_LANGUAGES[language]);
        const TextTable& table = translations(language);
        ASSERT_TRUE(table.contains("ABOUT_POWERED"));
        EXPECT_THAT(table.at("ABOUT_POWERED"), IsEmpty());
        EXPECT_EQ(table.at("LOGIN_PASSWORD_HINT"), "••••••••");
        EXPECT_EQ(table.at("CONN_LOAD_BAR_LABEL"), "{name}   Load {bar}");
        EXPECT_EQ(table.at("TRAY_TOOLTIP_IDLE"), "Zephyn VPN");
        EXPECT_TRUE(table.at("CONN_CONNECTED_LABEL").starts_with("✓  {name}   Load {bar}   ◆  "));
        EXPECT_TRUE(table.at("CONN_REQUEST_COUNTRY").starts_with("+  ") &&
                    table.at("CONN_REQUEST_COUNTRY").substr(3, 1) != " ");
    }
}

TEST(CountryNames, EveryLanguageNamesTheSameCountriesAndUkIsGreatBritain) {
    const std::map<std::string_view, std::string_view> united_kingdom{
        {"en", "United Kingdom"}, {"pt", "Reino Unido"}, {"es", "Reino Unido"}, {"fr", "Royaume-Uni"}};
    for (std::size_t language = 0; language < AVAILABLE_LANGUAGES.size(); ++language) {
        const std::string_view code = AVAILABLE_LANGUAGES[language];
        SCOPED_TRACE(code);
        const TextTable& names = country_names(language);
        EXPECT_EQ(names.size(), 48U);
        EXPECT_THAT(keys_of(names), ElementsAreArray(keys_of(country_names(0))));
        ASSERT_TRUE(names.contains("GB") && names.contains("UK"));
        ASSERT_TRUE(united_kingdom.contains(code)) << "the United Kingdom's name in this language is not given here";
        EXPECT_EQ(names.at("GB"), united_kingdom.at(code));
        EXPECT_EQ(names.at("UK"), united_kingdom.at(code));
    }
}

TEST(LookUp, FallsBackToEnglishAndThenToTheKey) {
    const TextTable english{{"BOTH", "both"}, {"ENGLISH_ONLY", "english"}, {"EMPTY_ABROAD", "not empty"}};
    const TextTable portuguese{{"BOTH", "ambos"}, {"EMPTY_ABROAD", ""}};

    EXPECT_EQ(look_up(portuguese, english, "BOTH"), "ambos");
    EXPECT_EQ(look_up(portuguese, english, "ENGLISH_ONLY"), "english");
    EXPECT_EQ(look_up(portuguese, english, "EMPTY_ABROAD"), "");
    EXPECT_EQ(look_up(portuguese, english, "NOWHERE"), "NOWHERE");
    EXPECT_EQ(look_up(english, english, "BOTH"), "both");
}

TEST(Placeholders, FillOnlyWhenEveryPlaceholderIsANameWithAValue) {
    const struct {
        std::string_view text;
        std::optional<std::string> filled;
    } cases[] = {
        {"{a} and {n}", "A and -5"},
        {"{a}{a}", "AA"},
        {"no placeholder", "no placeholder"},
        {"{{a}} stays, }} too, {{{a}}}", "{a} stays, } too, {A}"},
        {"", ""},
        {"{missing}", std::nullopt},
        {"{}", std::nullopt},
        {"{0}", std::nullopt},
        {"{a:>5}", std::nullopt},
        {"{ a}", std::nullopt},
        {"{a", std::nullopt},
        {"a}", std::nullopt},
        {"{a{n}}", std::nullopt},
        {"{a} {", std::nullopt},
    };
    for (const auto& [text, filled] : cases) {
        EXPECT_EQ(fill_placeholders(text, {{"a", "A"}, {"n", -5}, {"unused", 1}}), filled) << text;
    }
}

}  // namespace
}  // namespace zephyn
