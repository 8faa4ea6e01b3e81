#include "config/folders.h"

#include "config/settings.h"
#include "platform/environment.h"
#include "platform/machine_folder.h"
#include "platform/user_files.h"
#include "support/files.h"
#include "support/machine_folder.h"

namespace zephyn {

Folders Folders::create(const std::filesystem::path& base_dir,
                        const std::optional<std::filesystem::path>& local_app_data,
                        const std::optional<std::filesystem::path>& program_data) {
    const std::filesystem::path root = local_app_data.value_or(base_dir) / APP_ID;
    Folders folders{base_dir,      root,          root / "logs",
                    root / "temp", root / "data", program_data ? *program_data / APP_ID : std::filesystem::path{}};
    for (const auto& folder : {folders.LOGS_DIR, folders.TEMP_DIR, folders.DATA_DIR}) {
        try {
            create_folders(folder);
        } catch (const FileError&) {
            // Whoever writes into a folder that could not be made reports that in its own way.
        }
    }
    try {
        secure_machine_folder(folders.MACHINE_DIR);
    } catch (const FileError&) {
        // Logged; each write into it checks again, and fails as a write does.
    }
    return folders;
}

const Folders& get_folders() {
    static const auto* const folders = [] {
        const std::filesystem::path base_dir = platform::executable_path().parent_path();
        const std::optional<std::filesystem::path> local_app_data = platform::path_variable("LOCALAPPDATA");
        // Programs of the user can write the per-user folder: the elevated program follows no link in it.
        platform::confine_user_folder(local_app_data.value_or(base_dir) / APP_ID);
        return new Folders(Folders::create(base_dir, local_app_data, platform::program_data_folder()));
    }();
    return *folders;
}

}  // namespace zephyn
