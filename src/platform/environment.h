// What the process knows about where it runs. Any thread; needs no Qt object.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zephyn::platform {

std::filesystem::path executable_path();

/// An environment variable that holds a path, or nothing when it is not set.
std::optional<std::filesystem::path> path_variable(const char* name);
/// Sets it for this process and the children that it starts from now on.
void set_path_variable(const char* name, const std::filesystem::path& value);

/// The file that a path text (UTF-8) names. Either kind of slash separates, on both systems.
std::filesystem::path native_path(std::string_view text);

}  // namespace zephyn::platform
