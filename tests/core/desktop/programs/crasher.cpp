// A child process that fails as its first argument says, with the per-user root below the folder in its second:
//   fault         a real access violation on one thread while two others wait
//   throw-thread  an exception that ends a named thread
//   throw-main    an exception that nothing catches on the main thread
#include <cstdint>
#include <stdexcept>
#include <string>

#include "config/folders.h"
#include "core/desktop/crash_reporter.h"
#include "platform/environment.h"
#include "platform/fault_log.h"
#include "support/files.h"
#include "support/log.h"
#include "support/sync.h"
#include "support/thread.h"

namespace {

constexpr zephyn::Logger logger{"crasher"};

[[gnu::noinline]] void give_up(const std::string& why) {
    throw std::runtime_error{why};
}

[[gnu::noinline]] int read_through(std::uintptr_t address) {
    return *reinterpret_cast<volatile const int*>(address);  // NOLINT(performance-no-int-to-ptr): the point.
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zephyn;
    if (argc != 3) return 2;
    const std::string act = argv[1];
    const Folders folders = Folders::create(platform::executable_path().parent_path(), to_path(argv[2]));
    configure_log({file_log_sink(folders.LOGS_DIR / "zephyn_flet.log")}, "INFO");
    platform::enable_fault_log(folders.LOGS_DIR / "faulthandler.log");
    install_crash_reporter(folders);

    const Event never;
    start_thread("idle-waiter", [never] { never.wait(get_clock()); });
    get_clock().sleep(100ms);
    logger.info("about to {}", act);

    if (act == "fault") {
        // The address comes from outside, so that the compiler cannot see the fault coming.
        const auto address = static_cast<std::uintptr_t>(argc) * 8;
        start_thread("doomed-faulter", [address] { read_through(address); }).join(get_clock());
    } else if (act == "throw-thread") {
        start_thread("doomed-worker", [] { give_up("the worker gave up"); }).join(get_clock());
        return 0;
    } else if (act == "throw-main") {
        give_up("the main thread gave up");
    }
    return 3;
}
