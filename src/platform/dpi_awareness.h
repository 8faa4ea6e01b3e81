// How the process reads screen metrics. Called once, on the main thread, before the process creates any window.
#pragma once

#include <string_view>

namespace zephyn::platform {

/// Declares the best DPI awareness that the system offers: per monitor (V2 where there is one), else system-wide.
/// Never fails. Returns a line that says which declaration took effect, or an empty one where there is nothing to
/// declare.
std::string_view declare_dpi_awareness();

}  // namespace zephyn::platform
