#include "platform/app_identity.h"

namespace zephyn::platform {

void set_app_identity(const std::string& /*id*/) {}

}  // namespace zephyn::platform
