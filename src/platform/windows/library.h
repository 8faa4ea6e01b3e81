// Functions that only some versions of Windows have.
#pragma once

#include <windows.h>

namespace zephyn::platform {

/// The function `name` of a library in System32, or null where there is none.
template <typename Signature>
Signature* system_function(const wchar_t* library, const char* name) {
    const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Signature*>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace zephyn::platform
