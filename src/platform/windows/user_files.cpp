#include "platform/user_files.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "platform/user_path.h"
#include "platform/windows/handle.h"
#include "platform/windows/user_file_handle.h"

namespace zephyn::platform {
namespace {

namespace fs = std::filesystem;

/// The callers compare with std::errc, which the system's own codes do not match here.
std::error_code windows_error(DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {ENOENT, std::generic_category()};
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return {EEXIST, std::generic_category()};
    return {static_cast<int>(code), std::system_category()};
}

std::error_code last_error() {
    return windows_error(GetLastError());
}

/// Where the handle's file really is, with every link on the way resolved.
std::wstring final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool same_path(const std::wstring& left, const std::wstring& right) {
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::wstring below(const std::wstring& folder, const fs::path& name) {
    return folder.ends_with(L'\\') ? folder + name.wstring() : folder + L'\\' + name.wstring();
}

/// A file that the handle opened itself, not a reparse point, and of the kind wanted.
std::error_code check_opened(HANDLE handle, bool want_folder) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return last_error();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link_refused();
    const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder != want_folder) return {want_folder ? ENOTDIR : EISDIR, std::generic_category()};
    return {};
}

/// What the name is now, before anything opens it: a reparse point is refused, a missing name is ENOENT.
std::error_code check_name(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link_refused();
    return {};
}

/// Each folder from the per-user folder down to the file's own, held open without delete sharing: while held, none
/// can be renamed, removed or replaced by a junction. `real` is where the deepest really is.
struct Folders {
    std::vector<Handle> held;
    std::wstring real;
};

std::error_code hold_folders(const UserPath& split, std::size_t depth, bool create, Folders& folders) {
    if (create) {
        std::error_code error;
        fs::create_directories(split.root, error);
        if (error) return error;
    }
    // The per-user folder's parent may itself be redirected (a profile moved to another drive); it is resolved as
    // the system resolves it, and everything below must lie in its real place.
    const Handle root{CreateFileW(split.root.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!root) return last_error();
    folders.real = final_path(root.get());
    if (folders.real.empty()) return last_error();
    fs::path path = split.root;
    for (std::size_t at = 0; at < depth; ++at) {
        path /= split.names[at];
        if (create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return last_error();
        }
        if (const std::error_code error = check_name(path)) return error;
        Handle folder{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
        if (!folder) return last_error();
        if (const std::error_code error = check_opened(folder.get(), true)) return error;
        folders.real = below(folders.real, split.names[at]);
        if (!same_path(final_path(folder.get()), folders.real)) return link_refused();
        folders.held.push_back(std::move(folder));
    }
    return {};
}

std::optional<UserPath> file_path(const fs::path& path) {
    std::optional<UserPath> split = split_user_path(path);
    if (split && split->names.size() < 2) return std::nullopt;
    return split;
}

}  // namespace

HANDLE open_user_handle(const fs::path& path, DWORD access, DWORD disposition, std::error_code& error) {
    const std::optional<UserPath> split = file_path(path);
    if (!split) {
        error = std::make_error_code(std::errc::invalid_argument);
        return INVALID_HANDLE_VALUE;
    }
    Folders folders;
    if ((error = hold_folders(*split, split->names.size() - 1, false, folders))) return INVALID_HANDLE_VALUE;
    error = check_name(path);
    if (error && error != std::errc::no_such_file_or_directory) return INVALID_HANDLE_VALUE;
    // With FILE_FLAG_OPEN_REPARSE_POINT a link that took the name since is opened itself, never its target.
    Handle file{CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file) {
        error = last_error();
        return INVALID_HANDLE_VALUE;
    }
    if ((error = check_opened(file.get(), false))) return INVALID_HANDLE_VALUE;
    if (!same_path(final_path(file.get()), below(folders.real, split->names.back()))) {
        error = link_refused();
        return INVALID_HANDLE_VALUE;
    }
    error.clear();
    return file.release();
}

std::FILE* open_user_file(const fs::path& path, FileMode mode, std::error_code& error) {
    const DWORD disposition = mode == FileMode::create_new  ? CREATE_NEW
                              : mode == FileMode::overwrite ? CREATE_ALWAYS
                                                            : OPEN_ALWAYS;
    if (mode == FileMode::read) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    Handle file{open_user_handle(path, GENERIC_WRITE, disposition, error)};
    if (!file) return nullptr;
    const bool appending = mode == FileMode::append || mode == FileMode::append_lines;
    const int flags = (appending ? _O_APPEND : 0) | (mode == FileMode::append_lines ? _O_TEXT : _O_BINARY);
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), flags);
    if (descriptor < 0) {
        error = {errno, std::generic_category()};
        return nullptr;
    }
    file.release();
    std::FILE* stream = _fdopen(descriptor, mode == FileMode::append_lines ? "at" : appending ? "ab" : "wb");
    if (!stream) {
        error = {errno, std::generic_category()};
        _close(descriptor);
    }
    return stream;
}

std::error_code rename_user_file(const fs::path& from, const fs::path& to) {
    const std::optional<UserPath> source = file_path(from);
    if (!source || !file_path(to) || from.parent_path() != to.parent_path()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    Folders folders;
    if (std::error_code error = hold_folders(*source, source->names.size() - 1, false, folders)) return error;
    if (std::error_code error = check_name(from)) return error;
    const std::error_code error = check_name(to);
    if (error && error != std::errc::no_such_file_or_directory) return error;
    // A link that took the target's name since would be replaced itself: a rename follows no link at its ends.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    return {};
}

std::error_code remove_user_file(const fs::path& path) {
    const std::optional<UserPath> split = file_path(path);
    if (!split) return std::make_error_code(std::errc::invalid_argument);
    Folders folders;
    if (std::error_code error = hold_folders(*split, split->names.size() - 1, false, folders)) return error;
    if (std::error_code error = check_name(path)) return error;
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

std::error_code create_user_folders(const fs::path& path) {
    const std::optional<UserPath> split = split_user_path(path);
    if (!split) return std::make_error_code(std::errc::invalid_argument);
    Folders folders;
    return hold_folders(*split, split->names.size(), true, folders);
}

}  // namespace zephyn::platform
