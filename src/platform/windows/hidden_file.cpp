#include "platform/hidden_file.h"

#include <windows.h>

namespace zephyn::platform {

void hide_file(const std::filesystem::path& path) noexcept {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace zephyn::platform
