// A path of the per-user folder taken apart for the systems' implementations of user_files.h. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace zephyn::platform {

struct UserPath {
    /// The per-user folder's parent (%LOCALAPPDATA%), which is followed as the system resolves it.
    std::filesystem::path root;
    /// The names below `root`, the per-user folder's own first: none of them may be a link.
    std::vector<std::filesystem::path> names;
};

/// Nullopt when `path` does not lie in the per-user folder, or climbs out of it with "..".
std::optional<UserPath> split_user_path(const std::filesystem::path& path);

}  // namespace zephyn::platform
