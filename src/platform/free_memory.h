// Gives the allocator's free pages back to the system. Any thread.
#pragma once

namespace zephyn::platform {

/// Returns to the system the memory that the process's heaps hold free, so that what a burst of work left behind
/// (the first frame's drawing) is not kept resident. Never fails; costs a walk of the heaps.
void release_free_memory();

}  // namespace zephyn::platform
