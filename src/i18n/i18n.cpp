#include "i18n/i18n.h"

#include <algorithm>
#include <atomic>

#include "i18n/tables.h"
#include "support/text.h"

namespace zephyn {
namespace {

// The index of the active language in AVAILABLE_LANGUAGES. Each look-up loads it once, so a look-up that runs while
// the language changes uses the old or the new language throughout, never some of each.
constinit std::atomic<std::size_t> active_language{0};

std::string_view text_of(std::string_view key) {
    return look_up(translations(active_language.load()), translations(0), key);
}

}  // namespace

std::string t(std::string_view key) {
    return std::string{text_of(key)};
}

std::string t(std::string_view key, std::initializer_list<NamedValue> values) {
    const std::string_view text = text_of(key);
    if (values.size() == 0) return std::string{text};
    return fill_placeholders(text, values).value_or(std::string{text});
}

std::string country_name(std::string_view code) {
    if (code.empty()) return {};
    const std::string upper = to_upper(code);
    return std::string{look_up(country_names(active_language.load()), country_names(0), upper)};
}

void set_language(std::string_view language) {
    const auto found = std::ranges::find(AVAILABLE_LANGUAGES, language);
    active_language.store(
        found == AVAILABLE_LANGUAGES.end() ? 0 : static_cast<std::size_t>(found - AVAILABLE_LANGUAGES.begin()));
}

std::string_view get_language() {
    return AVAILABLE_LANGUAGES[active_language.load()];
}

}  // namespace zephyn
