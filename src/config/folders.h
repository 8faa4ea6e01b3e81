// Where the program is installed and where it keeps a user's state. A plain value that is handed to whoever needs it.
#pragma once

#include <filesystem>
#include <optional>

namespace zephyn {

struct Folders {
    /// The folder of the executable, with "assets" and "ProxiFyre" in it.
    std::filesystem::path BASE_DIR;
    /// The per-user root. Files that must last lie here, beside the three folders below.
    std::filesystem::path USER_RUNTIME_ROOT;
    std::filesystem::path LOGS_DIR;
    /// Holds only the short-lived tunnel configurations.
    std::filesystem::path TEMP_DIR;
    std::filesystem::path DATA_DIR;

    /// Lays the folders out below `local_app_data`, or below `base_dir` without one, and creates those that it can.
    static Folders create(const std::filesystem::path& base_dir,
                          const std::optional<std::filesystem::path>& local_app_data);
};

/// The folders of this process, from its executable and LOCALAPPDATA. The first call creates them.
const Folders& get_folders();

}  // namespace zephyn
