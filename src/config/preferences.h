// The user's preferences: a few choices that outlive the process, kept in "settings.json" at the top of the per-user
// root. They belong to the Windows user, not to the account. One object loads the file once; every change is set in
// memory and then saved whole, at once, on the caller's thread. Any thread: single keys are read and changed
// atomically, and saves take turns.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/folders.h"
#include "config/tunnel_mode.h"
#include "support/json.h"

namespace zephyn {

/// The keys. No other key is read or written; one that another tool put in the file is kept as it is.
namespace pref {
inline constexpr std::string_view LANGUAGE = "language";
inline constexpr std::string_view AUTOCONNECT = "autoconnect";
inline constexpr std::string_view AUTOSTART = "autostart";
inline constexpr std::string_view LAST_COUNTRY = "last_country";
inline constexpr std::string_view LAST_MODE = "last_mode";
inline constexpr std::string_view HIDE_SPLIT_MODE_WARNING = "hide_split_mode_warning";
inline constexpr std::string_view TRAY_BALLOON_SHOWN = "tray_balloon_shown";
}  // namespace pref

class Preferences {
public:
    /// "settings.json" beside the temporary folder.
    static std::filesystem::path path_in(const Folders& folders);
    /// The file's object, members in file order; an empty object when it is missing or unreadable (not UTF-8, a
    /// byte-order mark, not JSON, or JSON that is no object). Never throws.
    static Json load(const std::filesystem::path& file);
    /// What start-up needs before sign-in: the saved language, "en" without one.
    static std::string saved_language(const Folders& folders);

    /// Loads the file once; it is never read again by this object.
    explicit Preferences(std::filesystem::path file);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    const std::filesystem::path& file() const { return _file; }

    /// The value, null when missing.
    Json get(std::string_view key) const;
    /// Sets the key in memory; an existing key keeps its place, a new one goes last.
    void set(std::string_view key, Json value);
    /// Sets the key only when it is missing; whether it did.
    bool set_if_missing(std::string_view key, Json value);
    /// Writes the whole map through the sibling "settings.tmp", which then replaces the file. A failure is logged
    /// ("Failed to save user_prefs") and leaves the file as it was; the change stays in memory for the next save.
    /// Never throws; whether the file now holds the map.
    bool save();
    /// Sets the keys and saves once.
    bool change(std::initializer_list<std::pair<std::string_view, Json>> values);
    /// The whole map as it stands.
    Json all() const;

    // What the readers make of the values. The flags and the country count by the value's truth.

    /// "en" without a text; set_language falls back to English for a code it does not know.
    std::string language() const;
    bool autoconnect() const;
    /// Nothing when the key is missing: the system's own state stands then.
    std::optional<bool> autostart() const;
    /// Empty when none is remembered.
    std::string last_country() const;
    /// Split when the key is missing or says "split"; full for any other value.
    TunnelMode last_mode() const;
    bool hide_split_mode_warning() const;
    bool tray_balloon_shown() const;

private:
    const std::filesystem::path _file;
    mutable std::mutex _values_lock;
    Json _values;
    /// Held across a whole save, so that saves write one after the other and the last one holds the newest map.
    std::mutex _save_lock;
};

}  // namespace zephyn
