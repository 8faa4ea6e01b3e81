// Files of the per-user folder, written without following a link. Programs of the user, not elevated, can write that
// folder, so a junction, symbolic link or other reparse point in it could turn an elevated write, append, rename or
// delete into one anywhere on the machine. Any thread, once start-up has named the folder.
//
// Each operation holds every folder from the per-user folder down to the file's own open, without delete sharing
// (on Windows; elsewhere as descriptors), so that none can be swapped for a link while it works; refuses a folder or
// file that is a link; opens the file itself without following one; and checks that what it opened is where the path
// says, below the per-user folder's real place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/open_file.h"

namespace zephyn::platform {

/// The error of a path refused because a link or reparse point stands on it, or because what was opened lies
/// elsewhere than the path says.
const std::error_category& link_category();
std::error_code link_refused();

/// Names the per-user folder (%LOCALAPPDATA%\Zephyn), below whose parent every component is checked; an empty path
/// names none. Start-up calls it before any thread writes a file.
void confine_user_folder(const std::filesystem::path& folder);
/// Whether `path` is the per-user folder or lies below it, as written.
bool in_user_folder(const std::filesystem::path& path);

// For paths in the per-user folder; each reports a refusal as link_refused().
/// Null on failure. Never FileMode::read.
std::FILE* open_user_file(const std::filesystem::path& path, FileMode mode, std::error_code& error);
/// Renames a file to another name in the same folder, replacing a file of that name.
std::error_code rename_user_file(const std::filesystem::path& from, const std::filesystem::path& to);
std::error_code remove_user_file(const std::filesystem::path& path);
/// Creates the folder and those above it below the per-user folder's parent that are missing.
std::error_code create_user_folders(const std::filesystem::path& path);

}  // namespace zephyn::platform
