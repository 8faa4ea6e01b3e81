// The UI loop and the first screen. Runs on "flet-main", the one thread that touches widgets.
#pragma once

#include "config/folders.h"

namespace zephyn {

/// Makes the application, shows the first screen, and runs the loop until the program quits. Returns the loop's
/// exit status; what the loop throws passes on to the caller.
int run_ui_loop(int argc, char** argv, const Folders& folders);

}  // namespace zephyn
