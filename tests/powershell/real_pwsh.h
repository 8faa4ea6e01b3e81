// Where real PowerShell 7 is on this machine, for the tests that run it. Any thread.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "config/processes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"

namespace zephyn {

/// Real PowerShell 7: on PATH, or where `dotnet tool install --global PowerShell` puts it.
inline std::string find_pwsh() {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : split(path ? path : "", ":")) {
        if (!folder.empty() && fs::exists(fs::path{folder} / "pwsh")) return path_text(fs::path{folder} / "pwsh");
    }
    const char* home = std::getenv("HOME");
    const fs::path tool = fs::path{home ? home : ""} / ".dotnet" / "tools" / "pwsh";
    return home && fs::exists(tool) ? path_text(tool) : std::string{};
}

/// Whether a test that needs real PowerShell 7 must fail without it rather than skip: CI sets ZEPHYN_REQUIRE_PWSH=1.
inline bool pwsh_required() {
    const char* required = std::getenv("ZEPHYN_REQUIRE_PWSH");
    return required && std::string_view{required} == "1";
}

/// Why a test that needs real PowerShell 7 does not run.
inline constexpr std::string_view NO_PWSH =
    "Real PowerShell 7 (pwsh) is not installed: ./dev test installs it where a .NET SDK is present (dotnet tool "
    "install --global PowerShell --version 7.6.9)";

/// Where real PowerShell's own modules are ($PSHOME/Modules), which its scripts' module path must hold beside the
/// stand-ins.
inline std::string own_modules(const std::string& pwsh) {
    if (pwsh.empty()) return {};
    const ProcessResult result =
        get_process_runner().run({pwsh, "-NoProfile", "-NonInteractive", "-Command", "Join-Path $PSHOME Modules"}, 30s);
    for (const std::string& line : split_lines(result.out)) {
        if (line.starts_with('/')) return trim(line);
    }
    return {};
}

}  // namespace zephyn
