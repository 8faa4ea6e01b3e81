#include "platform/dpi_awareness.h"

namespace zephyn::platform {

std::string_view declare_dpi_awareness() {
    return {};
}

}  // namespace zephyn::platform
