#include "core/connection/split_list.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/firewall/kill_switch.h"
#include "core/split/process_control.h"
#include "support/files.h"
#include "support/log.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.app_controller"};

/// The folder that holds a normalised path, normalised: "C:\" for "C:\a.exe".
std::string parent_of(const std::string& normal_path) {
    const std::string name = windows_path::file_name(normal_path);
    return windows_path::normalize(std::string_view{normal_path}.substr(0, normal_path.size() - name.size()));
}

/// The name without its ".exe", in lower case.
std::string lower_stem(const std::string& path) {
    const std::string name = to_lower(windows_path::file_name(path));
    return name.substr(0, name.size() - std::string_view{".exe"}.size());
}

template <typename Keep>
std::vector<std::string> only(const std::vector<std::string>& paths, Keep keep) {
    std::vector<std::string> kept;
    std::ranges::copy_if(paths, std::back_inserter(kept), keep);
    return kept;
}

}  // namespace

const InstallFolders& browser_install_folders() {
    static const auto* const folders = new InstallFolders{
        {"msedge",
         {R"(C:\Program Files (x86)\Microsoft\Edge\Application)", R"(C:\Program Files\Microsoft\Edge\Application)"}},
        {"chrome",
         {R"(C:\Program Files\Google\Chrome\Application)", R"(C:\Program Files (x86)\Google\Chrome\Application)"}},
        {"firefox", {R"(C:\Program Files\Mozilla Firefox)", R"(C:\Program Files (x86)\Mozilla Firefox)"}},
    };
    return *folders;
}

bool is_main_browser(const std::string& path) {
    return std::ranges::find(MAIN_BROWSER_IMAGES, to_lower(windows_path::file_name(path))) != MAIN_BROWSER_IMAGES.end();
}

std::vector<std::string> SplitListResolver::resolve_app_paths(const std::vector<std::string>& split_apps) const {
    std::set<std::string> collected;
    const auto collect = [&](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) collected.insert(windows_path::normalize(path));
    };
    for (const std::string& entry : split_apps) {
        if (entry.empty()) continue;
        const fs::path path = to_path(entry);
        if (fs::is_directory(path)) {
            const std::vector<std::string> primary = primary_exes_in_folder(entry);
            logger.info("Resolved folder '{}' -> {} primary exe(s)", entry, primary.size());
            collect(primary);
        } else if (windows_path::is_program(entry) && fs::is_regular_file(path)) {
            collect({entry});
        } else if (const std::vector<std::string> found = resolve_app_name(entry); !found.empty()) {
            logger.info("Resolved name '{}' -> {} exe(s)", entry, found.size());
            collect(found);
        } else {
            logger.warning("Could not resolve app entry '{}' to a path", entry);
        }
    }
    return {collected.begin(), collected.end()};
}

std::vector<std::string> SplitListResolver::resolve_app_name(const std::string& name) const {
    std::vector<std::string> found;
    const auto folders = _install_folders.find(replace_all(to_lower(name), ".exe", ""));
    if (folders == _install_folders.end()) return found;
    for (const std::string& folder : folders->second) {
        if (!fs::is_directory(to_path(folder))) continue;
        for (std::string& path : KillSwitch::find_executables_in_folder(folder)) found.push_back(std::move(path));
    }
    return found;
}

std::vector<std::string> SplitListResolver::primary_exes_in_folder(const std::string& folder) {
    std::vector<std::string> found = KillSwitch::find_executables_in_folder(folder);

    std::vector<std::string> browsers = only(found, is_main_browser);
    if (!browsers.empty()) return browsers;

    const std::string normal = windows_path::normalize(folder);
    std::vector<std::string> top = only(found, [&](const std::string& path) { return parent_of(path) == normal; });
    // An unusual layout, with every program in subfolders: guard them all.
    if (top.empty()) return found;

    // "Star Racer" names its program "StarRacer.exe"; a drive root names nothing.
    const std::string folder_name = replace_all(to_lower(windows_path::file_name(normal)), " ", "");
    std::vector<std::string> named = only(top, [&](const std::string& path) {
        const std::string stem = lower_stem(path);
        return !folder_name.empty() && (contains(stem, folder_name) || contains(folder_name, stem));
    });
    return named.empty() ? top : named;
}

}  // namespace zephyn
