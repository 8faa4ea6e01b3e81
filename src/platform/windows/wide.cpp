#include "platform/windows/wide.h"

namespace zephyn::platform {

std::wstring widen(std::string_view text, UINT code_page) {
    const int size = static_cast<int>(text.size());
    std::wstring wide(MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string narrow(std::wstring_view text, UINT code_page) {
    // "Best fit" would turn look-alike characters into ASCII quotes, behind the back of whoever quoted the text.
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const auto convert = [&](char* out, std::size_t room) {
        return WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), out,
                                   static_cast<int>(room), nullptr, nullptr);
    };
    std::string bytes(convert(nullptr, 0), '\0');
    convert(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace zephyn::platform
