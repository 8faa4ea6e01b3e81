#include "platform/single_instance.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {

bool claim_single_instance(const std::string& name) {
    // A name without a namespace prefix is one per user session.
    SetLastError(ERROR_SUCCESS);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, widen(name).c_str());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;  // The handle stays open: the system lets go at exit.
    if (mutex) CloseHandle(mutex);
    return false;
}

}  // namespace zephyn::platform
