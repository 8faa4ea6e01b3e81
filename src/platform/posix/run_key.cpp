#include "platform/run_key.h"

namespace zephyn::platform {

void delete_run_values(const std::vector<std::string>& /*names*/) noexcept {}

}  // namespace zephyn::platform
