#include "platform/admin.h"

#include "platform/windows/library.h"

namespace zephyn::platform {

bool is_user_an_admin() {
    using IsUserAnAdminFunction = BOOL WINAPI();
    auto* const is_admin = system_function<IsUserAnAdminFunction>(L"shell32.dll", "IsUserAnAdmin");
    return is_admin != nullptr && is_admin() != FALSE;
}

}  // namespace zephyn::platform
