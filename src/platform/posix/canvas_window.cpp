#include "platform/canvas_window.h"

namespace zephyn::platform {

std::unique_ptr<WindowSystem> open_window_system() {
    return nullptr;
}

}  // namespace zephyn::platform
