// Where the programs that we start are, the environment they start with, and starting them unseen. We run elevated,
// so a child is named by its absolute path in a folder that only administrators can write, and gets an environment
// that we build from the system's variables, never the one that we inherited from the user. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QProcess;

namespace zephyn::platform {

/// The system's own programs (System32, from GetSystemDirectoryW), as path text.
std::string system_folder();
/// Program Files (the known folder), where WireGuard's and .NET's installers put them, as path text.
std::string program_files_folder();

/// `file` in the system folder.
std::string system_program(std::string_view file);
/// Windows PowerShell, which lives in its own folder below the system folder, not in it.
std::string powershell_program();
/// `relative` below Program Files, as "WireGuard\\wg.exe".
std::string program_files_program(std::string_view relative);

/// The folders that PowerShell may load modules from, as its PSModulePath: its own ($PSHOME\Modules) and Program
/// Files' folder for Windows PowerShell, both writable by administrators only.
std::string powershell_module_path();

/// The file that starting `name` runs: `name` itself where it is a path to a file; a bare name only in the system
/// folder. Never the current folder or a PATH entry.
std::optional<std::filesystem::path> find_program(const std::string& name);

using Environment = std::vector<std::pair<std::string, std::string>>;

/// What a child gets as its environment: the system's variables (SystemRoot, windir, ComSpec, PATHEXT, a PATH of the
/// system's folders only, ProgramData, ProgramFiles and the like), PSModulePath as above, and TEMP and TMP at
/// `temp_folder`; nothing of the user's (no HOME, CURL_HOME, USERPROFILE, APPDATA or user PATH).
Environment child_environment(const std::filesystem::path& temp_folder);

/// Keeps the child from opening a console window.
void hide_console(QProcess& process);

}  // namespace zephyn::platform
