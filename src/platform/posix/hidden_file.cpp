#include "platform/hidden_file.h"

namespace zephyn::platform {

// A file is hidden here by its name alone, and ours are not to be renamed.
void hide_file(const std::filesystem::path&) noexcept {}

}  // namespace zephyn::platform
