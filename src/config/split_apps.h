// The programs and folders that split mode sends through the VPN, and their file "split_apps.json" at the top of
// the per-user root. The Settings tab changes the list; every connect, switch and mode change takes a copy of the
// enabled paths. Any thread: each call is atomic. Saves are made on the UI thread, one at a time.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "config/folders.h"
#include "support/json.h"

namespace zephyn {

struct SplitAppEntry {
    /// "exe" or "folder"; a kind the file holds is kept as it is, and only "folder" counts as a folder.
    Json kind = "exe";
    /// Never empty.
    std::string path;
    bool enabled = true;

    bool is_folder() const { return kind == "folder"; }
    bool operator==(const SplitAppEntry&) const = default;
};

class SplitAppStore {
public:
    /// "split_apps.json" beside the temporary folder.
    static std::filesystem::path path_in(const Folders& folders);
    /// The file's entries in order; empty when the file is missing or unreadable, never throwing. Elements that are
    /// no object or have no path text are dropped.
    static std::vector<SplitAppEntry> load(const std::filesystem::path& file);

    /// Loads the file once.
    explicit SplitAppStore(std::filesystem::path file);
    SplitAppStore(const SplitAppStore&) = delete;
    SplitAppStore& operator=(const SplitAppStore&) = delete;

    const std::filesystem::path& file() const { return _file; }

    std::vector<SplitAppEntry> entries() const;
    /// The path of every enabled entry, in order, folders and programs alike.
    std::vector<std::string> enabled_paths() const;
    bool any_enabled() const { return !enabled_paths().empty(); }
    /// Whether an entry has exactly this path.
    bool contains(const std::string& path) const;

    // Changes in memory, by position in entries(); a position past the end changes nothing. Each is followed by
    // save().
    void add(SplitAppEntry entry);
    void set_enabled(std::size_t index, bool enabled);
    void remove(std::size_t index);

    /// Writes the whole list through "split_apps.json.tmp". Throws FileError, leaving the file as it was. A file that
    /// existed but could not be read is first kept as "split_apps.json.bad", so that a save never destroys entries
    /// the user could still recover.
    void save();

private:
    const std::filesystem::path _file;
    mutable std::mutex _lock;
    std::vector<SplitAppEntry> _entries;
    /// The file existed and could not be read, and has not been kept aside yet.
    bool _keep_unreadable = false;
};

}  // namespace zephyn
