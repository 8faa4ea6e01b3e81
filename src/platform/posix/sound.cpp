#include "platform/sound.h"

namespace zephyn::platform {

// The Linux build plays no sound, and leaves links to the desktop's browser launcher.

bool play_sound_file(const std::filesystem::path& /*path*/) {
    return false;
}

bool shell_open_url(const std::string& /*url*/) {
    return false;
}

}  // namespace zephyn::platform
