#include "ui/shell/quit.h"

#include <atomic>

#include "platform/end_process.h"
#include "support/log.h"
#include "support/thread.h"

namespace zephyn::quit {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

std::atomic<bool> quitting{false};

}  // namespace

bool begun() {
    return quitting.load();
}

bool begin(Clock& clock, std::function<void()> cleanup) {
    if (quitting.exchange(true)) return false;
    start_thread("quit-deadline", [&clock] {
        clock.sleep(HARD_DEADLINE);
        logger.info("Quit: hard deadline reached — forcing exit");
        platform::end_process(0);
    });
    start_thread("quit-cleanup", [&clock, cleanup = std::move(cleanup)] {
        const Instant t0 = clock.now();
        logger.attempt("Quit: clean-up raised", cleanup);
        const Duration spent = clock.now() - t0;
        if (spent < MIN_BEFORE_EXIT) clock.sleep(MIN_BEFORE_EXIT - spent);
        logger.info("Quit: teardown settled — forcing process exit");
        platform::end_process(0);
    });
    return true;
}

void hold_process_if_quitting() {
    if (!quitting.load()) return;
    const Event never;
    never.wait(get_clock());
}

}  // namespace zephyn::quit
