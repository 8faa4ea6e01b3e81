#include "platform/message_box.h"

#include <cstdio>

namespace zephyn::platform {

void show_information(const std::string& /*title*/, const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
}

}  // namespace zephyn::platform
