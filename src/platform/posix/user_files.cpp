// The development build's stand-in: each folder is opened from its parent's descriptor with O_NOFOLLOW after an
// lstat of its name, and the descriptor's path in /proc names where it really is, as the handle's final path does on
// Windows.

#include "platform/user_files.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/user_path.h"

namespace zephyn::platform {
namespace {

namespace fs = std::filesystem;

class Descriptor {
public:
    explicit Descriptor(int descriptor) : _descriptor{descriptor} {}
    Descriptor(Descriptor&& other) noexcept : _descriptor{std::exchange(other._descriptor, -1)} {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(_descriptor, other._descriptor);
        return *this;
    }
    ~Descriptor() {
        if (_descriptor >= 0) ::close(_descriptor);
    }
    int get() const { return _descriptor; }
    int release() { return std::exchange(_descriptor, -1); }

private:
    int _descriptor;
};

std::error_code last_error() {
    return {errno, std::generic_category()};
}

/// Where the descriptor really is, as the kernel names it.
std::optional<fs::path> real_path(int descriptor) {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    if (error) return std::nullopt;
    return path;
}

/// What lstat says of `name` in the folder: a link is refused, a missing name is ENOENT.
std::error_code check_name(int folder, const fs::path& name, bool want_folder) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (S_ISLNK(status.st_mode)) return link_refused();
    if (want_folder && !S_ISDIR(status.st_mode)) return {ENOTDIR, std::generic_category()};
    if (!want_folder && S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
    return {};
}

/// The file's folder, reached through no link, and where it really is. Everything done in it is done relative to the
/// descriptor, so that a link put on the path since changes nothing.
struct Folder {
    Descriptor descriptor{-1};
    fs::path real;
};

std::error_code open_folder(const UserPath& path, std::size_t depth, bool create, Folder& out) {
    if (create) {
        // Above the per-user folder nothing is checked, as the system resolves it.
        std::error_code error;
        fs::create_directories(path.root, error);
        if (error) return error;
    }
    Descriptor current{::open(path.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (current.get() < 0) return last_error();
    std::optional<fs::path> real = real_path(current.get());
    if (!real) return last_error();
    for (std::size_t at = 0; at < depth; ++at) {
        const fs::path& name = path.names[at];
        std::error_code error = check_name(current.get(), name, true);
        if (error == std::errc::no_such_file_or_directory && create) {
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
            error = check_name(current.get(), name, true);
        }
        if (error) return error;
        Descriptor next{::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (next.get() < 0) return errno == ELOOP ? link_refused() : last_error();
        *real /= name;
        if (real_path(next.get()) != *real) return link_refused();
        current = Descriptor{next.release()};
    }
    out.descriptor = std::move(current);
    out.real = *real;
    return {};
}

int open_flags(FileMode mode) {
    switch (mode) {
        case FileMode::create_new: return O_WRONLY | O_CREAT | O_EXCL;
        case FileMode::append:
        case FileMode::append_lines: return O_WRONLY | O_CREAT | O_APPEND;
        default: return O_WRONLY | O_CREAT | O_TRUNC;
    }
}

}  // namespace

std::FILE* open_user_file(const fs::path& path, FileMode mode, std::error_code& error) {
    const std::optional<UserPath> split = split_user_path(path);
    if (!split || split->names.size() < 2 || mode == FileMode::read) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    Folder folder;
    if ((error = open_folder(*split, split->names.size() - 1, false, folder))) return nullptr;
    const fs::path& name = split->names.back();
    error = check_name(folder.descriptor.get(), name, false);
    if (error && error != std::errc::no_such_file_or_directory) return nullptr;
    Descriptor file{::openat(folder.descriptor.get(), name.c_str(), open_flags(mode) | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.get() < 0) {
        error = errno == ELOOP ? link_refused() : last_error();
        return nullptr;
    }
    if (real_path(file.get()) != folder.real / name) {
        error = link_refused();
        return nullptr;
    }
    std::FILE* stream = ::fdopen(file.get(), mode == FileMode::overwrite || mode == FileMode::create_new ? "w" : "a");
    if (!stream) {
        error = last_error();
        return nullptr;
    }
    file.release();
    error.clear();
    return stream;
}

std::error_code rename_user_file(const fs::path& from, const fs::path& to) {
    const std::optional<UserPath> source = split_user_path(from);
    const std::optional<UserPath> target = split_user_path(to);
    if (!source || !target || source->names.size() < 2 || from.parent_path() != to.parent_path()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    Folder folder;
    if (std::error_code error = open_folder(*source, source->names.size() - 1, false, folder)) return error;
    if (std::error_code error = check_name(folder.descriptor.get(), source->names.back(), false)) return error;
    const std::error_code error = check_name(folder.descriptor.get(), target->names.back(), false);
    if (error && error != std::errc::no_such_file_or_directory) return error;
    if (::renameat(folder.descriptor.get(), source->names.back().c_str(), folder.descriptor.get(),
                   target->names.back().c_str()) != 0) {
        return last_error();
    }
    return {};
}

std::error_code remove_user_file(const fs::path& path) {
    const std::optional<UserPath> split = split_user_path(path);
    if (!split || split->names.size() < 2) return std::make_error_code(std::errc::invalid_argument);
    Folder folder;
    if (std::error_code error = open_folder(*split, split->names.size() - 1, false, folder)) return error;
    if (std::error_code error = check_name(folder.descriptor.get(), split->names.back(), false)) return error;
    if (::unlinkat(folder.descriptor.get(), split->names.back().c_str(), 0) != 0) return last_error();
    return {};
}

std::error_code create_user_folders(const fs::path& path) {
    const std::optional<UserPath> split = split_user_path(path);
    if (!split) return std::make_error_code(std::errc::invalid_argument);
    Folder folder;
    return open_folder(*split, split->names.size(), true, folder);
}

}  // namespace zephyn::platform
