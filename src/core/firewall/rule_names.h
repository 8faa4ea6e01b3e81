// The DisplayNames of the rules for one program, which are pure functions of its path. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zephyn {

/// Longer paths get no rule; lengths count code points.
inline constexpr std::size_t LONGEST_PROGRAM_PATH = 240;
inline constexpr std::size_t LONGEST_RULE_NAME = 128;

/// The prefix, the program's file name with every character but letters and digits as "_", "_", and eight hex
/// digits of a hash of the normalised, lower-cased path. A long name loses the end of its file name, never the hash,
/// so that two programs never share a name.
std::string program_rule_name(std::string_view prefix, std::string_view exe_path);

}  // namespace zephyn
