#include "platform/stack_trace.h"

#include <cstdint>
#include <filesystem>

#include <fmt/format.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {

// Without a symbol server a name is not to be had here; the module and the offset find the function.
std::string describe_address(const void* address) {
    HMODULE module = nullptr;
    constexpr DWORD FLAGS = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(FLAGS, static_cast<LPCWSTR>(address), &module)) return fmt::format("{}", address);
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
    return fmt::format("{}+{:#x}", narrow(std::filesystem::path{path}.filename().wstring()), offset);
}

}  // namespace zephyn::platform
