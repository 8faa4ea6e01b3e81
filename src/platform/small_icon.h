// The size of the small icons that the system's notification area shows. Any thread.
#pragma once

#include <optional>

namespace zephyn::platform {

/// The width in device pixels of the system's small icon, the size its notification area asks a program for; none
/// where the system leaves that to the tray host.
std::optional<int> small_icon_size();

}  // namespace zephyn::platform
