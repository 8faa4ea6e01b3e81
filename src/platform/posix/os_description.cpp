#include "platform/os_description.h"

#include <sys/utsname.h>

namespace zephyn::platform {

// The kernel's version field is a build stamp with blanks in it; its release already names the build.
std::string os_description() {
    utsname names{};
    if (uname(&names) != 0) return "unknown";
    std::string text;
    for (const char* part : {names.sysname, names.release, names.machine}) {
        if (*part == '\0') continue;
        if (!text.empty()) text += '-';
        text += part;
    }
    return text;
}

}  // namespace zephyn::platform
