// One instance of the program per user session. Called once, on the main thread, before any other thread starts.
#pragma once

#include <string>

namespace zephyn::platform {

/// Claims `name` for the rest of the process; what it holds is never let go. False only when another process (or an
/// earlier claim in this one) holds the name: any failure to tell counts as being alone.
bool claim_single_instance(const std::string& name);

}  // namespace zephyn::platform
