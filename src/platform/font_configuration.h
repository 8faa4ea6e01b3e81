// The system's font configuration, read ahead of the first font. Any thread.
#pragma once

namespace zephyn::platform {

/// Reads the configuration that the system's font machinery reads once per process, which Qt's font database would
/// otherwise read the first time it is asked for a font, once the application is made. May run before the
/// application and beside it; never fails: where it cannot read, Qt reads at its first font as before.
void load_font_configuration();

}  // namespace zephyn::platform
