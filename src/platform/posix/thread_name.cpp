#include "platform/thread_name.h"

#include <pthread.h>

namespace zephyn::platform {

void name_this_thread(const std::string& name) {
    constexpr std::size_t LONGEST_NAME = 15;
    pthread_setname_np(pthread_self(), name.substr(0, LONGEST_NAME).c_str());
}

}  // namespace zephyn::platform
