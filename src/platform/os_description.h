// The operating system in one line, for crash reports. Any thread.
#pragma once

#include <string>

namespace zephyn::platform {

/// Its name, release, version with the build number and service-pack level, joined by hyphens, the parts that the
/// system lacks left out: "Windows-10-10.0.19045-SP0", "Linux-6.1.0-13-amd64-x86_64".
std::string os_description();

}  // namespace zephyn::platform
