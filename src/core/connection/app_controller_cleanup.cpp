// The start-up clean-up: what a run that ended without a disconnect left on the machine goes before the first
// connect of this one, ProxiFyre first, then the tunnels, then every kill-switch rule.
#include "core/connection/roads.h"
#include "support/scope_guard.h"

namespace zephyn {

Json AppController::cleanup_on_startup() {
    const auto operation = _operation_lock.acquire();
    Json summary = {{"proxifyre_killed", 0}, {"tunnels_removed", 0}, {"killswitch_cleared", false}};
    controller_log.attempt("Startup: kill_orphan_proxifyre failed",
                           [&] { summary["proxifyre_killed"] = _processes.kill_orphan_proxifyre(_proxifyre_exe); });
    controller_log.attempt("Startup: cleanup_orphans failed",
                           [&] { summary["tunnels_removed"] = _wg.cleanup_orphans(); });
    // Cleared means that no rule of ours is left, not merely that the sweep ran.
    controller_log.attempt("Startup: kill-switch clear failed",
                           [&] { summary["killswitch_cleared"] = _ks.clear_all_fast().ok; });
    controller_log.info("Startup cleanup: {}", summary.dump());
    _emit(EventKind::startup_cleanup, summary);
    return summary;
}

void AppController::cleanup_on_startup_async() {
    const Event done;
    _change([&](Fields& fields) { fields.startup_cleanup_done = done; });
    start_thread("StartupCleanup", [self = shared_from_this(), done] {
        const ScopeGuard finished{[&] { done.set(); }};
        try {
            self->cleanup_on_startup();
        } catch (const std::exception&) {
            controller_log.exception("Async startup cleanup failed");
        }
    });
}

}  // namespace zephyn
