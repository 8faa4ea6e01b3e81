#include "support/windows_path.h"

#include <algorithm>
#include <vector>

#include "support/text.h"

namespace zephyn::windows_path {
namespace {

constexpr auto NPOS = std::string_view::npos;
constexpr std::string_view SEPARATORS = "\\/";

bool is_separator(char c) {
    return SEPARATORS.find(c) != NPOS;
}

/// The length of "C:", of "\\server\share" or of "\\?\C:"; 0 when the path has no such beginning.
std::size_t drive_length(std::string_view path) {
    if (path.size() < 2) return 0;
    if (!is_separator(path[0]) || !is_separator(path[1])) return path[1] == ':' ? 2 : 0;
    const std::size_t server_end = path.find_first_of(SEPARATORS, 2);
    return server_end == NPOS ? path.size() : std::min(path.find_first_of(SEPARATORS, server_end + 1), path.size());
}

}  // namespace

std::string normalize(std::string_view path) {
    const std::string whole = replace_all(path, "/", "\\");
    const std::size_t drive = drive_length(whole);
    const bool rooted = whole.size() > drive && whole[drive] == '\\';

    std::vector<std::string> names;
    for (std::string& name : split(whole.substr(drive), "\\")) {
        if (name.empty() || name == ".") continue;
        if (name == ".." && !names.empty() && names.back() != "..") {
            names.pop_back();
        } else if (name != ".." || !rooted) {
            names.push_back(std::move(name));
        }
    }
    const std::string normal = whole.substr(0, drive + (rooted ? 1 : 0)) + zephyn::join(names, "\\");
    return normal.empty() ? "." : normal;
}

std::string file_name(std::string_view path) {
    path.remove_prefix(drive_length(path));
    const std::size_t separator = path.find_last_of(SEPARATORS);
    return std::string{separator == NPOS ? path : path.substr(separator + 1)};
}

std::string join(std::string_view folder, std::string_view name) {
    const bool needs_separator = !folder.empty() && !is_separator(folder.back()) && folder.back() != ':';
    return std::string{folder}.append(needs_separator ? "\\" : "").append(name);
}

bool is_program(std::string_view path) {
    return to_lower(path).ends_with(".exe");
}

}  // namespace zephyn::windows_path
