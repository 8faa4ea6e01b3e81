#include "platform/machine_folder.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment.h"

namespace zephyn::platform {

// The development build runs as its user, who stands for the administrators: the folder is theirs alone.
std::optional<std::filesystem::path> program_data_folder() {
    if (auto folder = path_variable("PROGRAMDATA")) return folder;
    return std::filesystem::temp_directory_path() / ("zephyn-programdata-" + std::to_string(geteuid()));
}

FolderVerdict check_machine_folder(const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? FolderVerdict::missing : FolderVerdict::unreadable;
    if (S_ISLNK(status.st_mode)) return FolderVerdict::reparse_point;
    if (!S_ISDIR(status.st_mode)) return FolderVerdict::not_a_folder;
    if (status.st_uid != geteuid()) return FolderVerdict::foreign_owner;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return FolderVerdict::open_to_others;
    return FolderVerdict::safe;
}

std::error_code create_machine_folder(const std::filesystem::path& path) {
    // mkdir takes the mode through the umask.
    if (mkdir(path.c_str(), S_IRWXU) != 0) return {errno, std::generic_category()};
    if (chmod(path.c_str(), S_IRWXU) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace zephyn::platform
