#include "support/program_scan.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "support/files.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

/// Nothing when the folder cannot be listed to its end.
std::optional<Listing> list(const std::string& folder) {
    Listing listing;
    std::error_code error;
    for (auto it = fs::directory_iterator{to_path(folder), error}; !error && it != fs::directory_iterator{};
         it.increment(error)) {
        std::string name = path_text(it->path().filename());
        // An entry whose type cannot be read counts as a file.
        std::error_code kind_error;
        if (!it->is_directory(kind_error) || kind_error) {
            listing.files.push_back(std::move(name));
        } else if (!it->is_symlink(kind_error)) {
            // A link that leads to a folder is a folder all the same, only not one to enter.
            listing.folders.push_back(std::move(name));
        }
    }
    if (error) return std::nullopt;
    return listing;
}

}  // namespace

ProgramScan find_programs(std::string_view folder) {
    ProgramScan scan;
    const std::function<void(const std::string&)> walk = [&](const std::string& here) {
        const std::optional<Listing> listing = list(here);
        if (!listing) return;
        for (const std::string& name : listing->files) {
            if (windows_path::is_program(name))
                scan.paths.push_back(windows_path::normalize(windows_path::join(here, name)));
        }
        for (const std::string& name : listing->folders) walk(windows_path::join(here, name));
    };
    try {
        walk(windows_path::normalize(folder));
    } catch (const std::exception& error) {
        scan.failure = error.what();
    }
    return scan;
}

}  // namespace zephyn
