// Whole files, read and written as bytes. Any thread; needs no Qt object.
//
// In the per-user folder (platform/user_files.h) each write, append, replace, creation and removal refuses a link on
// its path, logs the refusal, and fails as the operation fails otherwise; the file a link points to stays untouched.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zephyn {

namespace fs = std::filesystem;

struct FileError : std::system_error {
    /// With the system's last error.
    FileError(std::string_view action, const fs::path& path);
    FileError(std::string_view action, const fs::path& path, std::error_code error);
};

/// Between a path and its UTF-8 text. Either kind of slash separates, on both systems.
fs::path to_path(std::string_view text);
std::string path_text(const fs::path& path);

// These throw FileError.
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view bytes);
/// Writes the sibling whose name has ".tmp" added, which then replaces the file: a failure keeps the old contents.
void replace_file(const fs::path& path, std::string_view bytes);
/// Within one folder, replacing a file of the new name. A failure keeps both as they were.
void rename_file(const fs::path& from, const fs::path& to);
void create_folders(const fs::path& path);
/// At the end of the file, which is created when missing.
void append_file(const fs::path& path, std::string_view bytes);
/// Kept open to append lines, each "\n" written as the system's line end.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_log_file(const fs::path& path);

/// Writes the file only if none of that name exists; false when one does.
[[nodiscard]] bool write_new_file(const fs::path& path, std::string_view bytes);

// These never throw.
bool file_exists(const fs::path& path);
/// Whether the file is gone afterwards.
bool remove_file(const fs::path& path);

}  // namespace zephyn
