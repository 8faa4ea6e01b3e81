#include "platform/end_process.h"

#include <windows.h>

#include <cstdlib>

namespace zephyn::platform {

void end_process(int status) {
    // Unlike ExitProcess, this runs no library's detach code, which could wait for a thread that holds a lock.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

}  // namespace zephyn::platform
