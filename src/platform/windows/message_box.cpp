#include "platform/message_box.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {

void show_information(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace zephyn::platform
