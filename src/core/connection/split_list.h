// The user's split-application list as the kill switch needs it: folders, program paths and bare browser names
// turned into the programs to block. ProxiFyre gets the raw list; this is for the firewall rules. Nothing is cached:
// each call looks at the disk afresh. Any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zephyn {

/// Where each bare name's programs are looked for, in order: "msedge", "chrome" and "firefox".
using InstallFolders = std::map<std::string, std::vector<std::string>, std::less<>>;
const InstallFolders& browser_install_folders();

class SplitListResolver {
public:
    explicit SplitListResolver(InstallFolders install_folders = browser_install_folders())
        : _install_folders{std::move(install_folders)} {}

    /// The executables that the entries stand for: normalised Windows paths, no repeats, ascending by code point. A
    /// folder gives its primary executables, an existing ".exe" file itself, anything else a bare name's programs.
    /// Throws what the disk throws.
    std::vector<std::string> resolve_app_paths(const std::vector<std::string>& split_apps) const;

    /// Every executable below the install folders of a bare name ("MSEdge.exe" is "msedge"), in the order found.
    std::vector<std::string> resolve_app_name(const std::string& name) const;

    /// The programs of a folder that the kill switch guards: its main browsers at any depth if it has any, else its
    /// top-level executables named like the folder, else all its top-level executables, else all it holds.
    static std::vector<std::string> primary_exes_in_folder(const std::string& folder);

private:
    InstallFolders _install_folders;
};

/// Whether a path's file name, in lower case, is one of the main browsers' images.
bool is_main_browser(const std::string& path);

}  // namespace zephyn
