// Between our UTF-8 and the UTF-16 of the Win32 interface. What does not convert is replaced.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zephyn::platform {

std::wstring widen(std::string_view text, UINT code_page = CP_UTF8);
std::string narrow(std::wstring_view text, UINT code_page = CP_UTF8);

}  // namespace zephyn::platform
