#include "config/preferences.h"

#include "support/files.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

fs::path Preferences::path_in(const Folders& folders) {
    return folders.TEMP_DIR.parent_path() / "settings.json";
}

Json Preferences::load(const fs::path& file) {
    try {
        if (!file_exists(file)) return Json::object();
        const std::string bytes = read_file(file);
        // The parser would skip a byte-order mark, which the file must not have.
        if (bytes.starts_with(BYTE_ORDER_MARK) || !is_utf8(bytes)) return Json::object();
        std::optional<Json> value = parse_json(bytes);
        if (!value || !value->is_object()) return Json::object();
        return std::move(*value);
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::string Preferences::saved_language(const Folders& folders) {
    return text_of(member(load(path_in(folders)), pref::LANGUAGE)).value_or("en");
}

Preferences::Preferences(fs::path file) : _file{std::move(file)}, _values(load(_file)) {}

Json Preferences::get(std::string_view key) const {
    const std::lock_guard lock{_values_lock};
    return member(_values, key);
}

void Preferences::set(std::string_view key, Json value) {
    const std::lock_guard lock{_values_lock};
    _values[std::string{key}] = std::move(value);
}

bool Preferences::set_if_missing(std::string_view key, Json value) {
    const std::lock_guard lock{_values_lock};
    if (_values.contains(key)) return false;
    _values[std::string{key}] = std::move(value);
    return true;
}

bool Preferences::save() {
    const std::lock_guard saving{_save_lock};
    const std::string text = write_json(all(), JsonForm::indented);
    return logger.attempt("Failed to save user_prefs", [&] {
        create_folders(_file.parent_path());
        // The draft is "settings.tmp"; one that a failed save leaves behind is overwritten by the next.
        const fs::path draft = fs::path{_file}.replace_extension(".tmp");
        write_file(draft, text);
        rename_file(draft, _file);
    });
}

bool Preferences::change(std::initializer_list<std::pair<std::string_view, Json>> values) {
    {
        const std::lock_guard lock{_values_lock};
        for (const auto& [key, value] : values) _values[std::string{key}] = value;
    }
    return save();
}

Json Preferences::all() const {
    const std::lock_guard lock{_values_lock};
    return _values;
}

std::string Preferences::language() const {
    return text_of(get(pref::LANGUAGE)).value_or("en");
}

bool Preferences::autoconnect() const {
    return truth(get(pref::AUTOCONNECT));
}

std::optional<bool> Preferences::autostart() const {
    const std::lock_guard lock{_values_lock};
    if (!_values.contains(pref::AUTOSTART)) return std::nullopt;
    return truth(member(_values, pref::AUTOSTART));
}

std::string Preferences::last_country() const {
    const Json value = get(pref::LAST_COUNTRY);
    return truth(value) ? as_text(value) : std::string{};
}

TunnelMode Preferences::last_mode() const {
    const std::lock_guard lock{_values_lock};
    if (!_values.contains(pref::LAST_MODE)) return TunnelMode::split;
    const Json& value = member(_values, pref::LAST_MODE);
    return value.is_string() ? parse_tunnel_mode(value.get<std::string>()).value_or(TunnelMode::full)
                             : TunnelMode::full;
}

bool Preferences::hide_split_mode_warning() const {
    return truth(get(pref::HIDE_SPLIT_MODE_WARNING));
}

bool Preferences::tray_balloon_shown() const {
    return truth(get(pref::TRAY_BALLOON_SHOWN));
}

}  // namespace zephyn
