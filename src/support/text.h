// Text, which is UTF-8 in a std::string everywhere below the user interface. Lengths and cuts count code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephyn {

/// `bytes` with every sequence that is not UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

std::size_t char_count(std::string_view text);
std::string first_chars(std::string_view text, std::size_t count);

/// Without the Unicode white space at both ends.
std::string trim(std::string_view text);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
bool equal_ignoring_case(std::string_view left, std::string_view right);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The pieces between the separators, empty ones too.
std::vector<std::string> split(std::string_view text, std::string_view separator);
/// The runs of characters between white space.
std::vector<std::string> split_words(std::string_view text);
/// The lines, without their breaks: CR LF, or any one Unicode line break. A final break starts no further line.
std::vector<std::string> split_lines(std::string_view text);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

/// Every CR LF and lone CR as LF, and every LF as CR LF.
std::string with_lf(std::string_view text);
std::string with_crlf(std::string_view text);

/// A decimal whole number with an optional sign and white space around it, and nothing else.
std::optional<std::int64_t> parse_integer(std::string_view text);
/// Likewise for a finite decimal fraction.
std::optional<double> parse_decimal(std::string_view text);

/// How log lines show a list: ['a', 'b'].
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace zephyn
