#include "platform/free_memory.h"

#include <windows.h>

namespace zephyn::platform {

void release_free_memory() {
    // Coalesces the process heap's free blocks and decommits the large ones.
    HeapCompact(GetProcessHeap(), 0);
}

}  // namespace zephyn::platform
