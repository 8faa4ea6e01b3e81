#include "support/json.h"

#include <cmath>

#include "support/text.h"

namespace zephyn {
namespace {

// Copying and writing a value recurse, so a hostile answer must not choose the depth.
constexpr int MAX_DEPTH = 100;

std::string dump(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string one_line(const Json& value) {
    if (!value.is_structured()) return dump(value);
    std::vector<std::string> items;
    for (const auto& item : value.items()) {
        items.push_back((value.is_object() ? dump(item.key()) + ": " : "") + one_line(item.value()));
    }
    return value.is_object() ? "{" + join(items, ", ") + "}" : "[" + join(items, ", ") + "]";
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    bool too_deep = false;
    const auto keep = [&](int depth, Json::parse_event_t, Json&) {
        too_deep |= depth > MAX_DEPTH;
        return !too_deep;
    };
    Json value = Json::parse(text, keep, /*allow_exceptions=*/false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return std::optional<Json>{std::in_place, std::move(value)};
}

std::string write_json(const Json& value, JsonForm form) {
    return form == JsonForm::indented ? with_crlf(dump(value, 2)) : one_line(value);
}

const Json& member(const Json& object, std::string_view key) {
    static const auto* const null = new Json;
    const auto found = object.find(key);
    return found == object.end() ? *null : *found;
}

bool truth(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty();
}

std::optional<std::int64_t> whole_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return parse_integer(value.get_ref<const std::string&>());
    if (value.is_number_integer()) return parse_integer(value.dump());
    if (value.is_number_float() && std::abs(value.get<double>()) < 0x1p63) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> decimal_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_decimal(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<std::string> text_of(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string as_text(const Json& value) {
    return value.is_null() ? "" : text_of(value).value_or(write_json(value));
}

}  // namespace zephyn
