#include "platform/child_output.h"

namespace zephyn::platform {

// Qt reads a child's pipe on the thread that owns the process, which lives as long as the child.
std::shared_ptr<ChildOutput> ChildOutput::make(Stream /*stream*/) {
    return nullptr;
}

}  // namespace zephyn::platform
