// Keeping the machine folder, which holds what the elevated process runs or hands to a Local System service, for
// the administrators alone. Any thread.
#pragma once

#include <filesystem>

namespace zephyn {

/// Makes sure, before each write into it, that only the administrators may change the folder. One that fails the
/// check (one that a user made before the program's first run, say) is renamed aside, under a new name and with all
/// that it holds, and made anew; the log says so. A missing parent is made. Throws FileError when the folder cannot
/// be made safe.
void secure_machine_folder(const std::filesystem::path& folder);

}  // namespace zephyn
