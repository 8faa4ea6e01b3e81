#include "platform/font_configuration.h"

namespace zephyn::platform {

void load_font_configuration() {
    // Qt's font database on Windows asks the system for its font families as it is populated; there is no
    // configuration of its own to read ahead.
}

}  // namespace zephyn::platform
