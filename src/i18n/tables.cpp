#include "i18n/tables.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "i18n/language_files.h"
#include "support/json.h"

namespace zephyn {

namespace {

struct Tables {
    TextTable texts;
    TextTable countries;
};

// An entry that is not a text is left out, so that it falls back to English like a missing one.
TextTable texts_of(const Json& object) {
    TextTable table;
    if (!object.is_object()) return table;
    for (const auto& [key, value] : object.items()) {
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    }
    return table;
}

constexpr std::size_t LANGUAGES = AVAILABLE_LANGUAGES.size();

Tables build(std::size_t language) {
    // In the order of AVAILABLE_LANGUAGES, which is the same list's.
    const std::array<std::string_view, LANGUAGES> files = language_files::all();
    // The build wrote each file out again as strict JSON.
    const Json file = parse_json(files[language]).value_or(Json{});
    Tables tables{texts_of(member(file, "texts")), texts_of(member(file, "countries"))};
    TextTable& countries = tables.countries;
    if (const auto gb = countries.find("GB"); gb != countries.end()) countries.insert_or_assign("UK", gb->second);
    return tables;
}

// Built when first needed and never destroyed, since threads that outlive the exit may still look texts up. A
// language that is not one of AVAILABLE_LANGUAGES has English's.
const Tables& tables(std::size_t language) {
    static std::array<std::once_flag, LANGUAGES> once;
    static std::array<const Tables*, LANGUAGES> built{};
    const std::size_t index = language < LANGUAGES ? language : 0;
    std::call_once(once.at(index), [index] { built.at(index) = new Tables{build(index)}; });
    return *built.at(index);
}

bool is_name(std::string_view text) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !is_letter(text.front())) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) { return is_letter(c) || is_digit(c); });
}

const std::string* value_of(std::string_view name, std::initializer_list<NamedValue> values) {
    if (!is_name(name)) return nullptr;
    const auto* found =
        std::find_if(values.begin(), values.end(), [&](const NamedValue& value) { return value.name == name; });
    return found == values.end() ? nullptr : &found->text;
}

}  // namespace

const TextTable& translations(std::size_t language) {
    return tables(language).texts;
}

const TextTable& country_names(std::size_t language) {
    return tables(language).countries;
}

std::string_view look_up(const TextTable& table, const TextTable& english, std::string_view key) {
    for (const TextTable* each : {&table, &english}) {
        if (const auto found = each->find(key); found != each->end()) return found->second;
    }
    return key;
}

std::optional<std::string> fill_placeholders(std::string_view text, std::initializer_list<NamedValue> values) {
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if ((c == '{' || c == '}') && at + 1 < text.size() && text[at + 1] == c) {
            filled += c;
            at += 2;
        } else if (c == '}') {
            return std::nullopt;
        } else if (c == '{') {
            const std::size_t end = text.find_first_of("{}", at + 1);
            if (end == std::string_view::npos || text[end] != '}') return std::nullopt;
            const std::string* value = value_of(text.substr(at + 1, end - at - 1), values);
            if (value == nullptr) return std::nullopt;
            filled += *value;
            at = end + 1;
        } else {
            filled += c;
            ++at;
        }
    }
    return filled;
}

}  // namespace zephyn
