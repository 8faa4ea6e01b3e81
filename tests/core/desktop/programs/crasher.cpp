// A child process that fails as its argument says, with the per-user root below its working folder (which, unlike
// an argument, may name any folder on Windows too):
//   fault         a real access violation on one thread while two others wait
//   throw-thread  an exception that ends a named thread
//   throw-main    an exception that nothing catches on the main thread
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/folders.h"
#include "core/desktop/crash_reporter.h"
#include "platform/environment.h"
#include "platform/fault_log.h"
#include "support/log.h"
#include "support/sync.h"
#include "support/thread.h"

namespace {

constexpr zephyn::Logger logger{"crasher"};

[[gnu::noinline]] void give_up(const std::string& why) {
    throw std::runtime_error{why};
}

// With MinGW's C++ library, a wait that a std::stop_callback ends can miss its wake-up when the callback runs on
// another thread at that moment, and then hangs: so Thread::join may never return there. Polling does not wait so.
void await_end(const zephyn::Thread& thread) {
    while (thread.is_alive()) zephyn::get_clock().sleep(std::chrono::milliseconds{10});
}

[[gnu::noinline]] int read_through(std::uintptr_t address) {
    return *reinterpret_cast<volatile const int*>(address);  // NOLINT(performance-no-int-to-ptr): the point.
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zephyn;
    if (argc != 2) return 2;
    const std::string act = argv[1];
    const Folders folders = Folders::create(platform::executable_path().parent_path(), std::filesystem::current_path(),
                                            std::filesystem::current_path() / "ProgramData");
    configure_log({file_log_sink(folders.LOGS_DIR / "zephyn_flet.log")}, "INFO");
    platform::enable_fault_log(folders.LOGS_DIR / "faulthandler.log");
    install_crash_reporter(folders);

    const Event never;
    start_thread("idle-waiter", [never] { never.wait(get_clock()); });
    get_clock().sleep(100ms);
    logger.info("about to {}", act);

    if (act == "fault") {
        // The address comes from outside, so that the compiler cannot see the fault coming.
        const auto address = static_cast<std::uintptr_t>(argc) * 12;
        await_end(start_thread("doomed-faulter", [address] { read_through(address); }));
    } else if (act == "throw-thread") {
        await_end(start_thread("doomed-worker", [] { give_up("the worker gave up"); }));
        return 0;
    } else if (act == "throw-main") {
        give_up("the main thread gave up");
    }
    return 3;
}
