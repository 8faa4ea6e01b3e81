// The texts and country names of every language, taken from the language files that are built into the program.
// Each language's are built when it is first asked for, so that a start parses its own language and English alone,
// and never change afterwards, so any thread may read them without a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/i18n.h"

namespace zephyn {

using TextTable = std::map<std::string, std::string, std::less<>>;

/// From key to text, of the language at `language` in AVAILABLE_LANGUAGES.
const TextTable& translations(std::size_t language);
/// From upper-case ISO 3166-1 alpha-2 code to name. Every language also holds "UK", named as "GB".
const TextTable& country_names(std::size_t language);

/// The entry of `table`, else of `english`, else `key` itself; the result may point into `key`.
std::string_view look_up(const TextTable& table, const TextTable& english, std::string_view key);

/// `text` with its placeholders filled in, as t() describes; nothing when a placeholder has no value or is not a
/// name, or when a brace is unmatched.
std::optional<std::string> fill_placeholders(std::string_view text, std::initializer_list<NamedValue> values);

}  // namespace zephyn
