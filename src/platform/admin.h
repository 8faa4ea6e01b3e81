// Whether the process runs with administrator rights, which firewall rules and tunnel services need. Any thread.
#pragma once

namespace zephyn::platform {

/// The shell's own answer (IsUserAnAdmin); false when it cannot be asked. Elsewhere, whether the user is root.
bool is_user_an_admin();

}  // namespace zephyn::platform
