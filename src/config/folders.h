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
    /// For what the user may own; nothing that the elevated process runs or hands over.
    std::filesystem::path TEMP_DIR;
    std::filesystem::path DATA_DIR;
    /// Only the administrators may change it: the script files that PowerShell runs and the tunnel configurations
    /// that the tunnel service reads. Checked before each write (secure_machine_folder); empty when the machine has
    /// no such folder, and then every write into it fails.
    std::filesystem::path MACHINE_DIR;

    /// Lays the folders out below `local_app_data`, or below `base_dir` without one, and creates those that it can;
    /// the machine folder below `program_data`, checked and made as the administrators' own.
    static Folders create(const std::filesystem::path& base_dir,
                          const std::optional<std::filesystem::path>& local_app_data,
                          const std::optional<std::filesystem::path>& program_data);
};

/// The folders of this process, from its executable, LOCALAPPDATA and the machine's ProgramData. The first call
/// creates them.
const Folders& get_folders();

}  // namespace zephyn
