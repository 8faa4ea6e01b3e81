#include "support/machine_folder.h"

#include <mutex>

#include "platform/machine_folder.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"support.machine_folder"};

using platform::FolderVerdict;

FileError unsafe(const fs::path& folder, FolderVerdict verdict) {
    logger.error("The machine folder {} cannot be made safe: it is {}", path_text(folder), platform::describe(verdict));
    return FileError{"secure", folder, std::make_error_code(std::errc::permission_denied)};
}

}  // namespace

void secure_machine_folder(const fs::path& folder) {
    // Two writers that find it missing or unsafe at once would each make or move it.
    static auto* const busy = new std::mutex;
    const std::scoped_lock lock{*busy};
    const FolderVerdict found = platform::check_machine_folder(folder);
    if (found == FolderVerdict::safe) return;
    if (folder.empty()) throw unsafe(folder, FolderVerdict::missing);
    if (found == FolderVerdict::missing) {
        create_folders(folder.parent_path());
    } else {
        // Whatever it holds may be the user's, so it is kept; a link is moved, never what it leads to.
        const fs::path aside = fs::path{folder} += ".aside-" + to_hex(random_bytes(6));
        std::error_code error;
        fs::rename(folder, aside, error);
        if (error) {
            logger.error("The machine folder {} is {}, and could not be moved aside: {}", path_text(folder),
                         platform::describe(found), error.message());
            throw FileError{"move aside", folder, error};
        }
        logger.warning("The machine folder {} was {}; it is kept as {}, and made anew", path_text(folder),
                       platform::describe(found), path_text(aside));
    }
    if (const std::error_code error = platform::create_machine_folder(folder)) {
        logger.error("Could not make the machine folder {}: {}", path_text(folder), error.message());
        throw FileError{"create", folder, error};
    }
    if (const FolderVerdict made = platform::check_machine_folder(folder); made != FolderVerdict::safe) {
        throw unsafe(folder, made);
    }
}

}  // namespace zephyn
