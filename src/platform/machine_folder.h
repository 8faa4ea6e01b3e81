// The machine folder that only administrators may change, for what the elevated process runs or hands to a Local
// System service. Any thread; needs no Qt object.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace zephyn::platform {

/// The machine's shared application data: %ProgramData% as the system's known folder gives it, never the variable,
/// which the user can set; nothing when the system gives none. The development build's stand-in is $PROGRAMDATA,
/// or else a folder of the running user's under the temporary folder.
std::optional<std::filesystem::path> program_data_folder();

enum class FolderVerdict {
    safe,
    missing,
    /// A file, or anything else that is not a plain folder.
    not_a_folder,
    /// A junction, a symbolic link or another reparse point, which could lead anywhere.
    reparse_point,
    /// Owned by someone other than Administrators or Local System, who may change its DACL at will.
    foreign_owner,
    /// Its DACL lets someone else write, append, delete, read or change permissions or owner.
    open_to_others,
    /// Its security could not be read.
    unreadable,
};

/// What is wrong with the folder, in a few words for the log.
std::string_view describe(FolderVerdict verdict);

/// Whether only Administrators and Local System may change the folder or read what is in it: the folder itself, not
/// a reparse point, owned by one of them, and no entry of its DACL grants anyone else write, append, delete, read,
/// write-DAC, write-owner or generic rights. The development build's stand-in: not a symbolic link, owned by the
/// running user, no permission for group or others.
FolderVerdict check_machine_folder(const std::filesystem::path& path);

/// Makes the folder (its parent must exist) with a protected DACL, owned by Administrators: Local System and
/// Administrators have full control, inherited by what is made in it, and nobody else has any right. The development
/// build's stand-in: mode 0700. An error when it could not be made, also when something of that name exists.
std::error_code create_machine_folder(const std::filesystem::path& path);

}  // namespace zephyn::platform
