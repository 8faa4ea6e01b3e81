#include "platform/dpi_awareness.h"

#include <windows.h>

#include "platform/windows/library.h"

namespace zephyn::platform {

std::string_view declare_dpi_awareness() {
    // Each call exists from some version of Windows on, so each is looked up rather than imported.
    if (const auto set_context = system_function<BOOL(HANDLE)>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
        // It refuses when the awareness is set already, and then the older call is still made.
        if (set_context(per_monitor_v2)) return "DPI awareness: Per-Monitor-V2 (SetProcessDpiAwarenessContext)";
    }
    if (const auto set_awareness = system_function<HRESULT(int)>(L"shcore.dll", "SetProcessDpiAwareness")) {
        constexpr int PROCESS_PER_MONITOR_DPI_AWARE = 2;
        set_awareness(PROCESS_PER_MONITOR_DPI_AWARE);
        return "DPI awareness: Per-Monitor (shcore.SetProcessDpiAwareness)";
    }
    if (const auto set_aware = system_function<BOOL()>(L"user32.dll", "SetProcessDPIAware")) set_aware();
    return "DPI awareness: system-DPI (user32.SetProcessDPIAware) [fallback]";
}

}  // namespace zephyn::platform
