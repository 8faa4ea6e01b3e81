// Tells the system what the calling thread is called, for debuggers and fault reports.
#pragma once

#include <string>

namespace zephyn::platform {

void name_this_thread(const std::string& name);

}  // namespace zephyn::platform
