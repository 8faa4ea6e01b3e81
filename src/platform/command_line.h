// What the program was started as. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace zephyn::platform {

/// The program's path as its command line gives it (the first word), or nothing when the line has none.
std::optional<std::filesystem::path> program_argument();

}  // namespace zephyn::platform
