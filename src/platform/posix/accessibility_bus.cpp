#include "platform/accessibility_bus.h"

#include <QDBusConnection>

namespace zephyn::platform {

void connect_accessibility_bus() {
    // On Linux the bridge asks the session bus whether an accessibility bus runs. The session bus is one connection
    // for the process, made by the first to ask for it: a handshake with the bus's daemon that would keep the UI
    // thread waiting some 2 ms in the middle of making the window.
    (void)QDBusConnection::sessionBus();
}

}  // namespace zephyn::platform
