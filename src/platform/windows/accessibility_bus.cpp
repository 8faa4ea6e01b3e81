#include "platform/accessibility_bus.h"

namespace zephyn::platform {

void connect_accessibility_bus() {
    // Qt's bridge on Windows answers UI Automation in the process itself; there is no connection to make ahead.
}

}  // namespace zephyn::platform
