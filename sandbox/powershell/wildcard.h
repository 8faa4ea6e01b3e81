// PowerShell's wildcard patterns: "*", "?", "[abc]" and "[a-z]", with "`" escaping the next character, letter case
// ignored. Any thread.
#pragma once

#include <stdexcept>
#include <string_view>

namespace zephyn::sandbox::powershell {

struct WildcardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Throws WildcardError for a pattern that does not close its brackets.
bool wildcard_match(std::string_view pattern, std::string_view text);

/// Whether the pattern holds a wildcard character that is not escaped.
bool has_wildcards(std::string_view pattern);

}  // namespace zephyn::sandbox::powershell
