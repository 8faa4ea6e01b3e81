// JSON: one writer for the exact forms of our files, and tolerant readers for what comes from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zephyn {

/// Keeps the order of an object's keys. Mind that `Json x{y}` makes an array: write `Json x = y`.
using Json = nlohmann::ordered_json;

/// Nothing for a text that is not JSON or is nested absurdly deep. It gives no reason, since a parser's complaint
/// quotes its input, and that may hold a token.
std::optional<Json> parse_json(std::string_view text);

enum class JsonForm {
    /// {"a": 1, "b": [2, 3]}
    one_line,
    /// Two blanks a level, CR LF between the lines and none after the last.
    indented,
};

/// In ASCII: every other character is a \u escape.
std::string write_json(const Json& value, JsonForm form = JsonForm::one_line);

/// The member, or null when it is missing or `object` is no object.
const Json& member(const Json& object, std::string_view key);

/// False for null, false, zero and whatever is empty.
bool truth(const Json& value);
/// A number cut towards zero, a flag as 0 or 1, or a text of digits; nothing for the rest, or beyond 64 bits.
std::optional<std::int64_t> whole_number(const Json& value);
/// A number, or a text that spells one.
std::optional<double> decimal_number(const Json& value);
/// A text; nothing for any other type.
std::optional<std::string> text_of(const Json& value);
/// A text as it is, null as the empty text, and anything else as its JSON.
std::string as_text(const Json& value);

}  // namespace zephyn
