// The development build's stand-in: the processes that /proc shows, all in one session, as a single signed-in user's
// desktop has them.
#include "platform/process_table.h"

#include <filesystem>
#include <string>

namespace zephyn::platform {
namespace {

constexpr std::uint32_t DESKTOP_SESSION = 1;

bool same_name(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(left[at]) != lower(right[at])) return false;
    }
    return true;
}

}  // namespace

std::uint32_t current_session() {
    return DESKTOP_SESSION;
}

std::optional<std::vector<RunningProcess>> processes_of_image(std::string_view image_name) {
    std::error_code error;
    std::filesystem::directory_iterator entries{"/proc", error};
    if (error) return std::nullopt;
    std::vector<RunningProcess> found;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const std::filesystem::path image = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (unreadable || !same_name(image.filename().string(), image_name)) continue;
        found.push_back({.pid = std::stoll(name), .session = DESKTOP_SESSION, .image_path = image.string()});
    }
    return found;
}

}  // namespace zephyn::platform
