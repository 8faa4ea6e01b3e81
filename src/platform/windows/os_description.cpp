#include "platform/os_description.h"

#include <fmt/format.h>

#include "platform/windows/library.h"

namespace zephyn::platform {
namespace {

std::string release_of(const OSVERSIONINFOEXW& version) {
    if (version.wProductType != VER_NT_WORKSTATION) return "Server";
    constexpr DWORD FIRST_BUILD_OF_11 = 22000;
    if (version.dwMajorVersion == 10) return version.dwBuildNumber >= FIRST_BUILD_OF_11 ? "11" : "10";
    if (version.dwMajorVersion == 6) {
        switch (version.dwMinorVersion) {
            case 0: return "Vista";
            case 1: return "7";
            case 2: return "8";
            case 3: return "8.1";
            default: break;
        }
    }
    return {};
}

}  // namespace

// GetVersionEx answers what the program's manifest claims to support; RtlGetVersion tells the truth.
std::string os_description() {
    static const auto get_version = system_function<LONG WINAPI(OSVERSIONINFOEXW*)>(L"ntdll.dll", "RtlGetVersion");
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!get_version || get_version(&version) != 0) return "Windows";

    std::string text = "Windows";
    if (const std::string release = release_of(version); !release.empty()) text += "-" + release;
    text += fmt::format("-{}.{}.{}", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
    return text + fmt::format("-SP{}", version.wServicePackMajor);
}

}  // namespace zephyn::platform
