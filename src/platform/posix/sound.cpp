#include "platform/sound.h"

namespace zephyn::platform {

// The Linux build plays no sound, and leaves links to the desktop's browser launcher.

bool play_sound_file(const std::filesystem::path& /*path*/) {
    return false;
}

LinkOpening open_link_unelevated(const std::string& /*url*/) {
    return LinkOpening::left_to_caller;
}

}  // namespace zephyn::platform
