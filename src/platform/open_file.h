// Opening a file as bytes, such that no child process inherits it. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>

namespace zephyn::platform {

/// `append_lines` appends text whose "\n" is written as the system's line end.
enum class FileMode { read, overwrite, create_new, append, append_lines };

/// Null on failure, with errno set.
std::FILE* open_file(const std::filesystem::path& path, FileMode mode);

}  // namespace zephyn::platform
