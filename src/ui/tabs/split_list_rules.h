// What the split list's screen decides without widgets: the name a row shows and whether a chosen path is listed
// already. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/split_apps.h"

namespace zephyn::split_list {

/// The last component of the path, trailing separators cut off first; the whole path for the root of a drive or a
/// share, whose last component is empty.
std::string display_name(std::string_view path);

/// Whether `path` equals the path of an entry, of any kind, when both are lower-cased. Stored paths are compared as
/// stored: a separator written differently makes another path.
bool is_listed(const std::vector<SplitAppEntry>& entries, std::string_view path);

}  // namespace zephyn::split_list
