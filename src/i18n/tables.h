// The texts and country names of every language, taken from the language files that are built into the program.
// They are built on first use and never change afterwards, so any thread may read them without a lock.
#pragma once

#include <array>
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
/// One table per language, in the order of AVAILABLE_LANGUAGES.
using LanguageTables = std::array<TextTable, AVAILABLE_LANGUAGES.size()>;

/// From key to text.
const LanguageTables& translations();
/// From upper-case ISO 3166-1 alpha-2 code to name. Every language also holds "UK", named as "GB".
const LanguageTables& country_names();

/// The entry of `language`'s table, else of the English one, else `key` itself; the result may point into `key`.
std::string_view look_up(const LanguageTables& tables, std::size_t language, std::string_view key);

/// `text` with its placeholders filled in, as t() describes; nothing when a placeholder has no value or is not a
/// name, or when a brace is unmatched.
std::optional<std::string> fill_placeholders(std::string_view text, std::initializer_list<NamedValue> values);

}  // namespace zephyn
