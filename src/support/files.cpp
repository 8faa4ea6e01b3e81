#include "support/files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "platform/environment.h"
#include "platform/open_file.h"
#include "support/scope_guard.h"

namespace zephyn {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open(const fs::path& path, platform::FileMode mode) {
    return {platform::open_file(path, mode), std::fclose};
}

void write_and_close(File file, const fs::path& path, std::string_view bytes) {
    const bool written =
        file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size());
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
    const File file = open(path, platform::FileMode::read);
    if (!file) throw FileError{"read", path};
    std::string bytes;
    std::array<char, 16384> block{};
    while (const std::size_t count = std::fread(block.data(), 1, block.size(), file.get())) {
        bytes.append(block.data(), count);
    }
    if (std::ferror(file.get())) throw FileError{"read", path};
    return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
    write_and_close(open(path, platform::FileMode::overwrite), path, bytes);
}

bool write_new_file(const fs::path& path, std::string_view bytes) {
    File file = open(path, platform::FileMode::create_new);
    if (!file && errno == EEXIST) return false;
    write_and_close(std::move(file), path, bytes);
    return true;
}

void append_file(const fs::path& path, std::string_view bytes) {
    write_and_close(open(path, platform::FileMode::append), path, bytes);
}

void replace_file(const fs::path& path, std::string_view bytes) {
    const fs::path draft = fs::path{path} += ".tmp";
    ScopeGuard remove_draft{[&] { remove_file(draft); }};
    write_file(draft, bytes);
    std::error_code error;
    fs::rename(draft, path, error);
    if (error) throw FileError{"replace", path, error};
    remove_draft.dismiss();
}

void create_folders(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw FileError{"create", path, error};
}

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

bool remove_file(const fs::path& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) return false;
    fs::remove(path, error);
    return !error;
}

}  // namespace zephyn
