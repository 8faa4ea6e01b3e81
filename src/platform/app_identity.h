// The identity under which the taskbar groups the process's windows. Called on the main thread before any window.
#pragma once

#include <string>

namespace zephyn::platform {

/// A failure is ignored. Nothing happens where there is no taskbar identity.
void set_app_identity(const std::string& id);

}  // namespace zephyn::platform
