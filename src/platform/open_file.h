// Opening a file as bytes, such that no child process inherits it. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>

namespace zephyn::platform {

enum class FileMode { read, overwrite, create_new, append };

/// Null on failure, with errno set.
std::FILE* open_file(const std::filesystem::path& path, FileMode mode);

}  // namespace zephyn::platform
