// The window's links and sound effects, fire and forget from any thread: neither ever holds up the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/thread.h"

namespace zephyn {

/// Opens `url` in the user's browser on a thread "open-url", through the system shell and then the desktop's
/// browser launcher; returns at once. Anything but a web address (is_web_address) is logged and opened nowhere.
void open_url(const std::string& url);

/// The folders that may hold "sounds/<name>", first choice first: the "assets" folder beside the executable, where
/// the build and the installed program put it, then the one in the working directory.
std::vector<std::filesystem::path> sfx_folders();

/// The sound file that `src` names ("connect.wav" or "/sounds/connect.wav": only its last part counts) in the first
/// folder that has it; nothing when none does.
std::optional<std::filesystem::path> sfx_path(std::string_view src,
                                              const std::vector<std::filesystem::path>& folders = sfx_folders());

/// Finds the sound on the calling thread and plays it on a thread "sfx", returned; no thread for an empty name or a
/// sound that is nowhere.
Thread play_sfx(std::string_view src, const std::vector<std::filesystem::path>& folders = sfx_folders());

}  // namespace zephyn
