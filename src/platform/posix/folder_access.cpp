#include "platform/folder_access.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephyn::platform {

std::optional<std::string> folder_writer(const std::filesystem::path& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return fmt::format("its owner and mode could not be read ({})", std::strerror(errno));
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fmt::format("its mode {:o} lets {} write", status.st_mode & 07777U,
                           (status.st_mode & S_IWOTH) != 0 ? "every user" : "its group");
    }
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        return fmt::format("it belongs to user {}, who may change its mode", status.st_uid);
    }
    return std::nullopt;
}

void load_libraries_from_system_only() {}

}  // namespace zephyn::platform
