#include "platform/small_icon.h"

#include <windows.h>

namespace zephyn::platform {

std::optional<int> small_icon_size() {
    // The size Qt's tray asks an icon for, at the system's DPI.
    const int width = GetSystemMetrics(SM_CXSMICON);
    if (width <= 0) return std::nullopt;
    return width;
}

}  // namespace zephyn::platform
