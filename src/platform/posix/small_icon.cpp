#include "platform/small_icon.h"

namespace zephyn::platform {

std::optional<int> small_icon_size() {
    return std::nullopt;
}

}  // namespace zephyn::platform
