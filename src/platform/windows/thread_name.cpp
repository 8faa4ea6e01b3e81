#include "platform/thread_name.h"

#include "platform/windows/library.h"
#include "platform/windows/wide.h"

namespace zephyn::platform {

void name_this_thread(const std::string& name) {
    static const auto describe = system_function<HRESULT(HANDLE, PCWSTR)>(L"kernel32.dll", "SetThreadDescription");
    if (describe) describe(GetCurrentThread(), widen(name).c_str());
}

}  // namespace zephyn::platform
