#include "support/files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/open_file.h"
#include "platform/user_files.h"
#include "support/log.h"
#include "support/scope_guard.h"

namespace zephyn {
namespace {

constexpr Logger logger{"support.files"};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

/// An error of the per-user folder as the caller's FileError; a refused link is logged, since the caller may handle
/// the failure without a word.
FileError user_file_error(std::string_view action, const fs::path& path, std::error_code error) {
    if (error.category() == platform::link_category()) {
        logger.warning("Refused to {} {}: {}", action, path_text(path), error.message());
    }
    return FileError{action, path, error};
}

/// Null on failure, with `error` set.
File open(const fs::path& path, platform::FileMode mode, std::error_code& error) {
    if (mode != platform::FileMode::read && platform::in_user_folder(path)) {
        return {platform::open_user_file(path, mode, error), std::fclose};
    }
    File file{platform::open_file(path, mode), std::fclose};
    error = file ? std::error_code{} : std::error_code{errno, std::generic_category()};
    return file;
}

File open_to_write(const fs::path& path, platform::FileMode mode) {
    std::error_code error;
    File file = open(path, mode, error);
    if (!file) throw user_file_error("write", path, error);
    return file;
}

void write_and_close(File file, const fs::path& path, std::string_view bytes) {
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (!written || std::fclose(file.release()) != 0) throw FileError{"write", path};
}

}  // namespace

FileError::FileError(std::string_view action, const fs::path& path)
    : FileError{action, path, {errno, std::generic_category()}} {}

FileError::FileError(std::string_view action, const fs::path& path, std::error_code error)
    : std::system_error{error, fmt::format("cannot {} {}", action, path_text(path))} {}

fs::path to_path(std::string_view text) {
    return platform::native_path(text);
}

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string read_file(const fs::path& path) {
    std::error_code error;
    const File file = open(path, platform::FileMode::read, error);
    if (!file) throw FileError{"read", path, error};
    std::string bytes;
    std::array<char, 16384> block{};
    while (const std::size_t count = std::fread(block.data(), 1, block.size(), file.get())) {
        bytes.append(block.data(), count);
    }
    if (std::ferror(file.get())) throw FileError{"read", path};
    return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
    write_and_close(open_to_write(path, platform::FileMode::overwrite), path, bytes);
}

bool write_new_file(const fs::path& path, std::string_view bytes) {
    std::error_code error;
    File file = open(path, platform::FileMode::create_new, error);
    if (!file && error == std::errc::file_exists) return false;
    if (!file) throw user_file_error("write", path, error);
    write_and_close(std::move(file), path, bytes);
    return true;
}

void append_file(const fs::path& path, std::string_view bytes) {
    write_and_close(open_to_write(path, platform::FileMode::append), path, bytes);
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_log_file(const fs::path& path) {
    return open_to_write(path, platform::FileMode::append_lines);
}

void replace_file(const fs::path& path, std::string_view bytes) {
    const fs::path draft = fs::path{path} += ".tmp";
    ScopeGuard remove_draft{[&] { remove_file(draft); }};
    write_file(draft, bytes);
    rename_file(draft, path);
    remove_draft.dismiss();
}

void rename_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (platform::in_user_folder(from) || platform::in_user_folder(to)) {
        error = platform::rename_user_file(from, to);
    } else {
        fs::rename(from, to, error);
    }
    if (error) throw user_file_error("replace", to, error);
}

void create_folders(const fs::path& path) {
    std::error_code error;
    if (platform::in_user_folder(path)) {
        error = platform::create_user_folders(path);
    } else {
        fs::create_directories(path, error);
    }
    if (error) throw user_file_error("create", path, error);
}

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool remove_file(const fs::path& path) {
    if (platform::in_user_folder(path)) {
        const std::error_code error = platform::remove_user_file(path);
        if (error && error != std::errc::no_such_file_or_directory) {
            (void)user_file_error("remove", path, error);
            return false;
        }
        return true;
    }
    std::error_code error;
    if (fs::is_directory(path, error)) return false;
    fs::remove(path, error);
    return !error;
}

}  // namespace zephyn
