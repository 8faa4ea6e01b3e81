// Ending the process at once, from any thread: no exit handlers, no destructors, and no waiting for other threads,
// which may be stuck in a teardown that the next start cleans up.
#pragma once

namespace zephyn::platform {

[[noreturn]] void end_process(int status);

}  // namespace zephyn::platform
