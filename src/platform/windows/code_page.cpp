#include "platform/code_page.h"

#include "platform/windows/wide.h"

namespace zephyn::platform {

std::string from_oem(std::string_view bytes) {
    return narrow(widen(bytes, GetOEMCP()));
}

std::string to_oem(std::string_view text) {
    return narrow(widen(text), GetOEMCP());
}

}  // namespace zephyn::platform
