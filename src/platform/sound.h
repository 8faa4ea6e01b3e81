// Sound effects and web links through the system, without the UI toolkit. Any thread; neither waits for the sound
// or the browser.
#pragma once

#include <filesystem>
#include <string>

namespace zephyn::platform {

/// Starts playing a wave file, stopping one of this process that still plays; no system sound stands in for a file
/// that cannot be played. False when playback did not start (always, where the program plays no sound).
bool play_sound_file(const std::filesystem::path& path);

/// Hands `url` to the system shell to open with its scheme's handler. False when the shell refused it (always,
/// where there is no such shell).
bool shell_open_url(const std::string& url);

}  // namespace zephyn::platform
