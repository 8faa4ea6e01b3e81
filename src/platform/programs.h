// Finding programs, and starting them unseen. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class QProcess;

namespace zephyn::platform {

/// The file that starting `name` would run: `name` itself if it has a folder, else the system's usual search.
std::optional<std::filesystem::path> find_program(const std::string& name);

/// Keeps the child from opening a console window.
void hide_console(QProcess& process);

}  // namespace zephyn::platform
