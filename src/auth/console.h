// The session manager's messages: single lines on standard output that begin "[Auth] ". Any thread.
#pragma once

#include <string_view>

namespace zephyn {

/// Never give it a token, a password or a key.
void auth_console(std::string_view message);

}  // namespace zephyn
