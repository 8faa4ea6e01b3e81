#include "config/split_apps.h"

#include "support/files.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr std::string_view FILE_NAME = "split_apps.json";

struct Loaded {
    std::vector<SplitAppEntry> entries;
    bool unreadable = false;
};

Loaded read_entries(const fs::path& file) {
    try {
        if (!file_exists(file)) return {};
        const std::string bytes = read_file(file);
        const std::optional<Json> value = is_utf8(bytes) ? parse_json(bytes) : std::nullopt;
        if (!value || !value->is_object()) return {.unreadable = true};
        const Json& items = member(*value, "entries");
        if (items.is_null()) return {};
        if (!items.is_array()) return {.unreadable = true};
        Loaded loaded;
        for (const Json& item : items) {
            const std::optional<std::string> path = text_of(member(item, "path"));
            if (!item.is_object() || !path || path->empty()) continue;
            const Json& kind = member(item, "kind");
            const Json& enabled = member(item, "enabled");
            loaded.entries.push_back({.kind = kind.is_null() ? Json("exe") : kind,
                                      .path = *path,
                                      .enabled = enabled.is_null() || truth(enabled)});
        }
        return loaded;
    } catch (const std::exception&) {
        return {.unreadable = true};
    }
}

}  // namespace

fs::path SplitAppStore::path_in(const Folders& folders) {
    return folders.TEMP_DIR.parent_path() / FILE_NAME;
}

std::vector<SplitAppEntry> SplitAppStore::load(const fs::path& file) {
    return read_entries(file).entries;
}

SplitAppStore::SplitAppStore(fs::path file) : _file{std::move(file)} {
    Loaded loaded = read_entries(_file);
    _entries = std::move(loaded.entries);
    _keep_unreadable = loaded.unreadable;
}

std::vector<SplitAppEntry> SplitAppStore::entries() const {
    const std::lock_guard lock{_lock};
    return _entries;
}

std::vector<std::string> SplitAppStore::enabled_paths() const {
    const std::lock_guard lock{_lock};
    std::vector<std::string> paths;
    for (const SplitAppEntry& entry : _entries) {
        if (entry.enabled) paths.push_back(entry.path);
    }
    return paths;
}

bool SplitAppStore::contains(const std::string& path) const {
    const std::lock_guard lock{_lock};
    return std::ranges::any_of(_entries, [&](const SplitAppEntry& entry) { return entry.path == path; });
}

void SplitAppStore::add(SplitAppEntry entry) {
    const std::lock_guard lock{_lock};
    _entries.push_back(std::move(entry));
}

void SplitAppStore::set_enabled(std::size_t index, bool enabled) {
    const std::lock_guard lock{_lock};
    if (index < _entries.size()) _entries[index].enabled = enabled;
}

void SplitAppStore::remove(std::size_t index) {
    const std::lock_guard lock{_lock};
    if (index < _entries.size()) _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void SplitAppStore::save() {
    Json items = Json::array();
    bool keep_unreadable = false;
    {
        const std::lock_guard lock{_lock};
        for (const SplitAppEntry& entry : _entries) {
            items.push_back(Json{{"kind", entry.kind}, {"path", entry.path}, {"enabled", entry.enabled}});
        }
        keep_unreadable = _keep_unreadable;
    }
    const Json document{{"version", 1}, {"entries", std::move(items)}};
    create_folders(_file.parent_path());
    if (keep_unreadable && file_exists(_file)) {
        fs::path kept = _file;
        kept += ".bad";
        write_file(kept, read_file(_file));
    }
    replace_file(_file, write_json(document, JsonForm::indented));
    const std::lock_guard lock{_lock};
    _keep_unreadable = false;
}

}  // namespace zephyn
