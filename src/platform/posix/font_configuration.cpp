#include "platform/font_configuration.h"

#include <fontconfig/fontconfig.h>

namespace zephyn::platform {

void load_font_configuration() {
    // Fontconfig's configuration files and its caches of the system's fonts, some milliseconds of parsing, loaded
    // as the process's current configuration, which Qt's font database then takes as it is. Fontconfig is safe to
    // call from any thread.
    FcInit();
}

}  // namespace zephyn::platform
