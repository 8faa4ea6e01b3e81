// The real child processes of this program, as a process-wide getter. Any thread but the UI thread.
#pragma once

#include "support/process.h"

namespace zephyn {

/// Found and started as make_process_runner says, with the machine folder, which only administrators may change, for
/// the children's TEMP and TMP. It is never destroyed, and needs the Qt application to exist.
ProcessRunner& get_process_runner();

}  // namespace zephyn
