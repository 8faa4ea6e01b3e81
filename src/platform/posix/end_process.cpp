#include "platform/end_process.h"

#include <unistd.h>

namespace zephyn::platform {

void end_process(int status) {
    ::_exit(status);
}

}  // namespace zephyn::platform
