// Whether someone other than an administrator could change what lies in a folder: the elevated program loads no code
// or settings from such a folder. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zephyn::platform {

/// Why a non-administrator could write, add, delete, take or re-permission in `folder`, as a sentence for the log;
/// nothing when only administrators and the system could. A folder whose owner or access list cannot be read counts
/// as one that others could change. On Windows this reads the owner and the allow entries of the folder's access
/// list, inheritable ones included, as they reach the files in it. Elsewhere the running user stands for the
/// administrator: the folder must belong to it or to root, and its mode must let neither group nor others write.
std::optional<std::string> folder_writer(const std::filesystem::path& folder);

/// Libraries that the process loads by name come from the system's own folder, never from the program's folder, the
/// current one or PATH. What the executable imports was loaded before this runs. Nothing where there is no such
/// search.
void load_libraries_from_system_only();

}  // namespace zephyn::platform
