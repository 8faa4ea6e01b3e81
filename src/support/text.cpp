#include "support/text.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace zephyn {
namespace {

QString decoded(std::string_view text) {
    // Qt drops a leading byte-order mark; behind a blank it is a character like any other.
    return QString::fromStdString(" " + std::string{text}).sliced(1);
}

bool starts_a_char(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

bool is_space(QChar c) {
    return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F);
}

bool is_line_break(QChar c) {
    return std::u16string_view{u"\n\r\v\f\x1C\x1D\x1E\u0085\u2028\u2029"}.find(c.unicode()) !=
           std::u16string_view::npos;
}

/// The pieces that each end at a delimiter, and what follows the last one if that is anything.
std::vector<std::string> cut_at(const QString& text, bool (*is_delimiter)(QChar)) {
    std::vector<std::string> pieces;
    for (auto start = text.begin(); start != text.end();) {
        const auto end = std::find_if(start, text.end(), is_delimiter);
        pieces.push_back(QStringView{start, end}.toString().toStdString());
        start = end == text.end() ? end : end + 1;
    }
    return pieces;
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    std::string digits = trim(text);
    if (digits.starts_with('+') && !digits.starts_with("+-")) digits.erase(0, 1);
    Number number{};
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return number;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    return decoded(bytes).toStdString();
}

bool is_utf8(std::string_view bytes) {
    return valid_utf8(bytes) == bytes;
}

std::size_t char_count(std::string_view text) {
    return std::count_if(text.begin(), text.end(), starts_a_char);
}

std::string first_chars(std::string_view text, std::size_t count) {
    const auto* const end =
        std::find_if(text.begin(), text.end(), [&](char byte) { return starts_a_char(byte) && count-- == 0; });
    return {text.begin(), end};
}

std::string trim(std::string_view text) {
    const QString whole = decoded(text);
    QStringView rest{whole};
    while (!rest.isEmpty() && is_space(rest.front())) rest = rest.sliced(1);
    while (!rest.isEmpty() && is_space(rest.back())) rest.chop(1);
    return rest.toString().toStdString();
}

std::string to_lower(std::string_view text) {
    return decoded(text).toLower().toStdString();
}

std::string to_upper(std::string_view text) {
    return decoded(text).toUpper().toStdString();
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return decoded(left).compare(decoded(right), Qt::CaseInsensitive) == 0;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    return join(split(text, from), to);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    for (std::size_t end = 0; !separator.empty() && (end = text.find(separator)) != std::string_view::npos;) {
        pieces.emplace_back(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    pieces.emplace_back(text);
    return pieces;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words = cut_at(decoded(text), is_space);
    std::erase(words, "");
    return words;
}

std::vector<std::string> split_lines(std::string_view text) {
    return cut_at(decoded(with_lf(text)), is_line_break);
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (&piece != pieces.data()) text += separator;
        text += piece;
    }
    return text;
}

std::string with_lf(std::string_view text) {
    return replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n");
}

std::string with_crlf(std::string_view text) {
    return replace_all(with_lf(text), "\n", "\r\n");
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    return parse_number<std::int64_t>(text);
}

std::optional<double> parse_decimal(std::string_view text) {
    const std::optional<double> number = parse_number<double>(text);
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::string quoted_list(const std::vector<std::string>& items) {
    return items.empty() ? "[]" : "['" + join(items, "', '") + "']";
}

}  // namespace zephyn
