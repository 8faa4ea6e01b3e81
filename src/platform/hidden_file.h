// Keeping a file out of sight in folder listings, where the system has a hidden attribute. Any thread.
#pragma once

#include <filesystem>

namespace zephyn::platform {

/// Makes the hidden attribute the file's only one. Best effort: it never fails.
void hide_file(const std::filesystem::path& path) noexcept;

}  // namespace zephyn::platform
