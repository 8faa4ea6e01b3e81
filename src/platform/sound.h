// Sound effects and web links through the system, without the UI toolkit. Any thread; neither waits for the sound
// or the browser.
#pragma once

#include <filesystem>
#include <string>

namespace zephyn::platform {

/// Starts playing a wave file, stopping one of this process that still plays; no system sound stands in for a file
/// that cannot be played. False when playback did not start (always, where the program plays no sound).
bool play_sound_file(const std::filesystem::path& path);

enum class LinkOpening {
    opened,
    /// The desktop's shell could not be reached or refused the link; nothing else may open it from this process.
    failed,
    /// No desktop shell here: the caller's toolkit opens links, as it does for a program that is not elevated.
    left_to_caller,
};

/// Has the desktop's own shell open `url` with its scheme's handler, so that the browser runs as the user, not with
/// this process's elevation; on Windows the Explorer that shows the desktop is asked, never this process's own
/// ShellExecute.
LinkOpening open_link_unelevated(const std::string& url);

}  // namespace zephyn::platform
