#include "platform/user_files.h"

#include <mutex>
#include <string>

#include "platform/user_path.h"

namespace zephyn::platform {
namespace {

namespace fs = std::filesystem;

class LinkCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "link"; }
    std::string message(int /*condition*/) const override {
        return "a link, junction or other reparse point stands on the path, and an elevated program does not follow "
               "one in a folder that others can write";
    }
};

struct Confinement {
    std::mutex mutex;
    fs::path folder;
};

Confinement& confinement() {
    static auto* const instance = new Confinement;
    return *instance;
}

}  // namespace

const std::error_category& link_category() {
    static const auto* const category = new LinkCategory;
    return *category;
}

std::error_code link_refused() {
    return {1, link_category()};
}

void confine_user_folder(const fs::path& folder) {
    const std::lock_guard lock{confinement().mutex};
    fs::path normal = folder.lexically_normal();
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    confinement().folder = normal;
}

std::optional<UserPath> split_user_path(const fs::path& path) {
    fs::path folder;
    {
        const std::lock_guard lock{confinement().mutex};
        folder = confinement().folder;
    }
    if (folder.empty() || !folder.has_parent_path()) return std::nullopt;
    const fs::path normal = path.lexically_normal();
    auto at = normal.begin();
    for (const fs::path& name : folder) {
        if (at == normal.end() || *at != name) return std::nullopt;
        ++at;
    }
    UserPath split{folder.parent_path(), {folder.filename()}};
    for (; at != normal.end(); ++at) {
        if (*at == "..") return std::nullopt;
        if (!at->empty() && *at != ".") split.names.push_back(*at);
    }
    return split;
}

bool in_user_folder(const fs::path& path) {
    return split_user_path(path).has_value();
}

}  // namespace zephyn::platform
