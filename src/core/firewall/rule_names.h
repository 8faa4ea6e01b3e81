// The DisplayNames of the rules for one program or one adapter: pure functions of its path or name. Any thread.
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

/// The prefix, then the adapter's name with every character but letters and digits as "_". No hash and no cut, so
/// that an adapter's rule has the same name in every run.
std::string adapter_rule_name(std::string_view prefix, std::string_view adapter);

}  // namespace zephyn
