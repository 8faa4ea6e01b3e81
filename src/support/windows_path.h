// Windows paths as text, by the same rules on both systems. Nothing here looks at the disk.
#pragma once

#include <string>
#include <string_view>

namespace zephyn::windows_path {

/// Back slashes only, none doubled or trailing, and "." and ".." resolved. The drive or share stays as it is.
std::string normalize(std::string_view path);

/// What follows the last separator or the drive; empty when the path ends in one.
std::string file_name(std::string_view path);

/// `name` below `folder`, with one separator between them.
std::string join(std::string_view folder, std::string_view name);

/// Whether the path ends in ".exe", in any case.
bool is_program(std::string_view path);

}  // namespace zephyn::windows_path
