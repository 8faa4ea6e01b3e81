#include "tests/harness/late_wake_ups.h"

#include <atomic>
#include <thread>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace zephyn {
namespace {

std::atomic<Duration> late_by{Duration::zero()};
std::atomic<int> held_back{0};
std::atomic<int> generation{0};
/// The generation of the object that named this thread, so that no later one inherits it.
thread_local int late_in = -1;

}  // namespace

LateWakeUps::LateWakeUps(Duration by) {
    held_back = 0;
    ++generation;
    late_by = by;
}

void LateWakeUps::from_this_thread() const {
    late_in = generation;
}

LateWakeUps::~LateWakeUps() {
    late_by = Duration::zero();
}

int LateWakeUps::held() const {
    return held_back;
}

}  // namespace zephyn

#ifdef __linux__
// Qt's GLib dispatcher calls this from the waking thread, after its work is on the loop's queue. The program's own
// definition comes before GLib's for every library that it loads.
extern "C" void g_main_context_wakeup(void* context) {
    using Wakeup = void (*)(void*);
    static const auto next = reinterpret_cast<Wakeup>(dlsym(RTLD_NEXT, "g_main_context_wakeup"));
    const zephyn::Duration late = zephyn::late_by;
    if (late > zephyn::Duration::zero() && zephyn::late_in == zephyn::generation) {
        ++zephyn::held_back;
        std::this_thread::sleep_for(late);
    }
    next(context);
}
#endif
