#include "platform/stack_trace.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <cxxabi.h>
#include <dlfcn.h>
#include <fmt/format.h>

namespace zephyn::platform {

std::string describe_address(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return fmt::format("{}", address);
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    std::string text = fmt::format("{}+{:#x}", std::filesystem::path{info.dli_fname}.filename().string(), offset);
    // Only functions that a module exports have names here; the rest are found from the offset.
    if (info.dli_sname) {
        const std::unique_ptr<char, void (*)(void*)> name{
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, nullptr), std::free};
        text += fmt::format(" ({})", name ? name.get() : info.dli_sname);
    }
    return text;
}

}  // namespace zephyn::platform
