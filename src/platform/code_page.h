// The OEM code page, in which console programs read and write their pipes. On Linux that is UTF-8. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace zephyn::platform {

/// To UTF-8. Bytes that do not decode become U+FFFD.
std::string from_oem(std::string_view bytes);
/// From UTF-8. A character that the code page lacks becomes "?".
std::string to_oem(std::string_view text);

}  // namespace zephyn::platform
