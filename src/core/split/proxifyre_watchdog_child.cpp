// The watchdog's own ProxiFyre child: started in its folder, judged alive by its handle or, once that is gone, by
// the system's record of its path and session; ended.
#include "core/split/process_control.h"
#include "core/split/proxifyre_watchdog.h"
#include "support/files.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.proxifyre_manager"};

constexpr Duration FIRST_BACKOFF = 500ms;
constexpr Duration BACKOFF_SLICE = 100ms;
constexpr Duration SETTLE = 500ms;
constexpr Duration TERMINATE_WAIT = 3s;
constexpr Duration KILL_WAIT = 2s;

}  // namespace

bool ProxiFyreWatchdog::_spawn_proxifyre(bool initial) {
    if (_stopping()) {
        logger.info("Spawn skipped — stop requested");
        return false;
    }
    if (_proxifyre_proc.get()) _terminate_proxifyre();
    const Duration backoff = initial && _restart_attempts == 0 ? FIRST_BACKOFF : RESTART_BACKOFF_S;
    for (Duration waited{}; waited < backoff; waited += BACKOFF_SLICE) {
        if (_stopping()) {
            logger.info("Spawn backoff interrupted — stop requested");
            return false;
        }
        _clock.sleep(BACKOFF_SLICE, _stop.get_token());
    }
    try {
        const std::shared_ptr<ChildProcess> child =
            _runner.spawn({_cfg.proxifyre_exe}, SpawnOptions{.working_dir = to_path(_cfg.proxifyre_workdir)});
        _proxifyre_proc.set(child);
        // A stop that came meanwhile has already ended what it found held.
        if (_stopping()) {
            _terminate_proxifyre();
            return false;
        }
        logger.info("Spawned ProxiFyre.exe (pid={})", child->pid());
        _clock.sleep(SETTLE);
        return !child->exit_code().has_value();
    } catch (const SpawnError& error) {
        if (error.outcome == ProcessResult::Outcome::not_found) {
            logger.error("ProxiFyre.exe not found at {}", _cfg.proxifyre_exe);
        } else {
            logger.exception("Failed to spawn ProxiFyre");
        }
    } catch (const std::exception&) {
        logger.exception("Failed to spawn ProxiFyre");
    }
    return false;
}

bool ProxiFyreWatchdog::_is_proxifyre_alive() {
    if (const std::shared_ptr<ChildProcess> child = _proxifyre_proc.get()) {
        const std::optional<int> code = child->exit_code();
        if (!code) return true;
        logger.info("ProxiFyre process exited (rc={})", *code);
        _proxifyre_proc.with([&](std::shared_ptr<ChildProcess>& held) {
            if (held == child) held.reset();
        });
    }
    // Any user may run a program of that name, ours included, from anywhere: only ours in this session counts.
    return _processes.runs_here(_cfg.proxifyre_exe);
}

void ProxiFyreWatchdog::_terminate_proxifyre() {
    const std::shared_ptr<ChildProcess> child = _proxifyre_proc.set(nullptr);
    if (!child || child->exit_code()) return;
    try {
        // Windows knows no gentler end for a program without a window.
        child->kill();
        if (child->wait(TERMINATE_WAIT)) return;
        logger.warning("ProxiFyre did not terminate gracefully; killing");
        child->kill();
        if (!child->wait(KILL_WAIT)) logger.error("Error terminating ProxiFyre: pid {} is still running", child->pid());
    } catch (const std::exception&) {
        logger.exception("Error terminating ProxiFyre");
    }
}

}  // namespace zephyn
