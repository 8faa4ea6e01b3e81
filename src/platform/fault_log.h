// A report of a fatal native fault (an access violation and the like), written into a file before the process dies:
// the kind of fault, then the stack of every thread, the failing one first. An uncaught C++ exception reaches it only
// as the abort that follows the crash reporter's dump.
#pragma once

#include <filesystem>

namespace zephyn::platform {

/// Opens the file for appending, keeps it open for good, and installs the handler. Once per process, on the main
/// thread during start-up. False when the file or the handler could not be had; the program then runs without them.
bool enable_fault_log(const std::filesystem::path& path);

}  // namespace zephyn::platform
