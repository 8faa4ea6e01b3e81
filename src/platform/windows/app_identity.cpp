#include "platform/app_identity.h"

#include <windows.h>

#include "platform/windows/library.h"
#include "platform/windows/wide.h"

namespace zephyn::platform {

void set_app_identity(const std::string& id) {
    static const auto set_id =
        system_function<HRESULT(PCWSTR)>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID");
    if (set_id) set_id(widen(id).c_str());
}

}  // namespace zephyn::platform
