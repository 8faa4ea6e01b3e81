// How the kill switch writes a list of adapter names or program paths inside a log line: ['Ethernet', "it's"].
#pragma once

#include <string>
#include <vector>

namespace zephyn {

/// Each name between single quotes with backslashes doubled; one that holds a single quote and no double quote
/// between double quotes; control characters as escapes.
std::string list_text(const std::vector<std::string>& names);

/// One text as a log line shows it inside a list or a state: 'Ethernet', "it's".
std::string quoted_text(const std::string& name);

}  // namespace zephyn
