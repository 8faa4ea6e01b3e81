#include "platform/free_memory.h"

#include <malloc.h>

namespace zephyn::platform {

void release_free_memory() {
    // Every arena, the UI thread's among them, and the free pages inside them as well as at their ends.
    malloc_trim(0);
}

}  // namespace zephyn::platform
