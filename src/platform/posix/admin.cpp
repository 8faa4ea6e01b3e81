#include "platform/admin.h"

#include <unistd.h>

namespace zephyn::platform {

bool is_user_an_admin() {
    return geteuid() == 0;
}

}  // namespace zephyn::platform
