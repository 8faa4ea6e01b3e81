// The texts of the user interface in the active language, fetched by a stable key, and the names of countries.
// Any thread may call any of this; the active language is one value for the whole process.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/language_list.h"

namespace zephyn {

/// The languages on offer, in the order the settings show them. English comes first and is the fall-back. The list
/// is src/i18n/languages.cmake's.
inline constexpr std::array<std::string_view, language_list::CODES.size()> AVAILABLE_LANGUAGES = language_list::CODES;

/// Each language's name written in that language, the label of its choice: LANGUAGE_NAMES["pt"] is "Português".
class LanguageNames {
public:
    /// The empty text for a code that is not on offer.
    constexpr std::string_view operator[](std::string_view code) const {
        for (const auto& [listed, name] : language_list::NAMES) {
            if (listed == code) return name;
        }
        return {};
    }
};
inline constexpr LanguageNames LANGUAGE_NAMES;

template <typename T>
concept WholeNumber =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

/// The value of one placeholder: a text as it is, or a whole number in decimal. Made for a call's argument list,
/// as in t("SET_RENEWS_IN", {{"days", 3}, {"s", "s"}}); the name is not copied.
struct NamedValue {
    NamedValue(std::string_view placeholder, std::string_view value) : name{placeholder}, text{value} {}
    template <WholeNumber Number>
    NamedValue(std::string_view placeholder, Number value) : name{placeholder}, text{std::to_string(value)} {}

    std::string_view name;
    std::string text;
};

/// The key's text in the active language, else in English, else the key itself. An entry that holds the empty text
/// counts as found.
std::string t(std::string_view key);
/// The same text with every "{name}" replaced by the value given under that name, and "{{" and "}}" as single braces;
/// values that no placeholder uses are ignored. The text comes back unsubstituted when a placeholder has no value or
/// the braces are malformed. An empty list substitutes nothing, like the call without one.
std::string t(std::string_view key, std::initializer_list<NamedValue> values);

/// The country's name in the active language, else in English, else the upper-cased code. The code is upper-cased
/// but not trimmed; the empty code gives the empty text. "UK" is the United Kingdom, like "GB".
std::string country_name(std::string_view code);

/// Makes `language` active when it is one of AVAILABLE_LANGUAGES, written exactly so, and English otherwise.
void set_language(std::string_view language);
/// One of AVAILABLE_LANGUAGES; "en" until set_language is called.
std::string_view get_language();

}  // namespace zephyn
