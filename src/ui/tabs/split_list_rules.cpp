#include "ui/tabs/split_list_rules.h"

#include <algorithm>

#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn::split_list {

std::string display_name(std::string_view path) {
    std::string_view trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
    std::string name = windows_path::file_name(trimmed);
    return name.empty() ? std::string{path} : name;
}

bool is_listed(const std::vector<SplitAppEntry>& entries, std::string_view path) {
    const std::string wanted = to_lower(path);
    return std::ranges::any_of(entries, [&](const SplitAppEntry& entry) { return to_lower(entry.path) == wanted; });
}

}  // namespace zephyn::split_list
