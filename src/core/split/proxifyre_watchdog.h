// The watchdog of one split connection. On its thread "ProxiFyreWatchdog" it keeps the listed programs blocked
// until the SOCKS5 path through the tunnel first works, keeps ProxiFyre running, probes the path every 2 s, arms the
// kill switch when the path fails and disarms it when it works again (unless a switch holds the block), re-dials the
// line through its owner and, as a last resort, has its owner close the protected browsers. It never raises to its
// owner for a failed path: what it has to say goes onto its queue of events, which the connection controller drains.
//
// Made with std::make_shared: its threads share ownership of it. The public operations may be called from any
// thread. Once `stop` has returned, the watchdog arms, disarms, re-dials, hardens and closes nothing more.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "config/tunnel_mode.h"
#include "core/firewall/kill_switch.h"
#include "core/split/process_control.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/sync.h"
#include "support/thread.h"

namespace zephyn {

/// What a watchdog's event tells.
enum class WatchdogEventKind {
    started,
    healthy,
    stopped,
    connection_lost,
    proxifyre_restarted,
    proxifyre_restart_failed,
    connection_restored,
    recovering,
    recovery_failed,
    reconnecting,
};

/// The kind's name in the log and in the event record: "started", "connection_lost", …
std::string_view watchdog_kind_text(WatchdogEventKind kind);

/// One event of the watchdog: "kind", "ts" (wall-clock seconds since the epoch), then the kind's own fields in order.
struct WatchdogEvent {
    WatchdogEventKind kind = WatchdogEventKind::started;
    double ts = 0.0;
    /// An object; empty for "started", "healthy" and "stopped".
    Json fields = Json::object();

    /// {"kind": …, "ts": …, fields…}
    Json to_json() const;
};

/// Everything the watchdog needs to do its job.
struct WatchdogConfig {
    /// The tunnel's interface name; carried for the owner, not read by the watchdog.
    std::string wg_adapter;
    /// The SOCKS5 server that every probe tests: host ".1" of the tunnel subnet.
    std::string socks5_host;
    int socks5_port = 1080;
    std::string proxifyre_exe;
    /// ProxiFyre's working folder, which holds its "app-config.json".
    std::string proxifyre_workdir;
    /// Which kill-switch family the watchdog arms.
    TunnelMode mode = TunnelMode::split;
    /// In split mode the executables that the kill switch protects, already resolved.
    std::optional<std::vector<std::string>> split_app_paths;

    // The owner's hooks, called on the watchdog's thread and waited for. `stop` trips when the watchdog is stopped.

    /// True while the tunnel is up.
    std::function<bool(std::stop_token stop)> tunnel_alive_fn;
    /// Re-dials the same line (same server, same configuration, no new slot); true when the tunnel came back.
    std::function<bool(std::stop_token stop)> recover_line_fn;
    /// Closes the protected browsers; true when none of them is left running.
    std::function<bool(const std::string& reason, std::stop_token stop)> failsafe_close_fn;
};

// The public members, `_emit` and `_pause` are in proxifyre_watchdog.cpp; each private group names its file.
class ProxiFyreWatchdog : public std::enable_shared_from_this<ProxiFyreWatchdog> {
public:
    static constexpr Duration POLL_INTERVAL_S = 2s;
    static constexpr Duration RECOVERY_TIMEOUT_S = 45s;
    static constexpr int MAX_RESTART_ATTEMPTS = 3;
    static constexpr Duration RECOVERING_HEARTBEAT_S = 5s;
    static constexpr Duration RESTART_BACKOFF_S = 1500ms;
    static constexpr int DEGRADE_FAILURE_THRESHOLD = 3;
    static constexpr Duration HANDSHAKE_GRACE_S = 12s;
    static constexpr int MAX_LINE_RECOVERY_ATTEMPTS = 3;
    static constexpr Duration LINE_RECOVERY_BACKOFF_S = HANDSHAKE_GRACE_S;
    static constexpr Duration AUTO_RECONNECT_WINDOW_S = RECOVERY_TIMEOUT_S;
    /// The oldest last handshake for which the owner's tunnel still counts as alive.
    static constexpr double TUNNEL_STALE_HANDSHAKE_S = 150.0;

    /// Starts nothing and touches neither ProxiFyre nor the kill switch.
    ProxiFyreWatchdog(WatchdogConfig config, KillSwitch& kill_switch, ProcessRunner& runner, Clock& clock);
    ProxiFyreWatchdog(const ProxiFyreWatchdog&) = delete;
    ProxiFyreWatchdog& operator=(const ProxiFyreWatchdog&) = delete;
    ~ProxiFyreWatchdog();

    /// Starts the thread unless it runs already. A watchdog that has been stopped stays stopped.
    void start();

    /// Stops the thread, waiting for it at most `timeout`, ends ProxiFyre, and with `release_killswitch` removes every
    /// kill-switch rule and closes the kill switch's PowerShell session; without it (a server switch) leaves every rule
    /// as it is. Queues "stopped". Any state, any number of times.
    void stop(Duration timeout = 5s, bool release_killswitch = true);

    /// While the thread exists and is alive.
    bool is_running() const;

    /// The oldest queued event, without waiting.
    std::optional<WatchdogEvent> next_event();

    /// ProxiFyre ran at the latest pass, the start-up gate is open and no degraded episode is open. Never waits.
    bool path_working() const;

    /// Switches the programs' block off only while the path works, decided together with the watchdog's own arming,
    /// so that it never undoes an arm of a failing path. False when the path does not work or the disarm failed.
    bool disarm_if_path_working(std::stop_token stop = {});

    /// Takes over a block that its owner armed and could not release yet: the next pass that finds the path working
    /// switches the programs' block off and queues "healthy" again. Never waits.
    void release_when_working() { _release_pending = true; }

    /// Leaves the programs' block to a switch that is about to arm it: from the return on, neither a pass nor
    /// disarm_if_path_working switches it off until `release_hold`, so that ProxiFyre is never ended while a program
    /// it carries is let out. Waits for a decision to arm or disarm that is under way; false when `stop` trips first
    /// or the watchdog has been stopped.
    bool hold(std::stop_token stop = {});

    /// Ends a hold: a release that a pass refused meanwhile is made by the next pass that finds the path working.
    /// Never waits.
    void release_hold() { _held = false; }

    const WatchdogConfig& config() const { return _cfg; }

private:
    // The thread and its health passes (proxifyre_watchdog_health.cpp).
    void _run();
    void _tick();
    void _enter_degraded(bool proc_ok, bool socks_ok);
    void _handle_degraded(bool proc_ok);
    void _maybe_recover_line(bool force = false);
    void _maybe_failsafe_close(bool proc_ok);
    bool _tunnel_looks_dropped();
    static std::string _describe_failure(bool proc_ok, bool socks_ok);
    /// Sleeps in slices, as long as the stop flag stays clear.
    void _pause(Duration duration);

    // ProxiFyre, the watchdog's own child (proxifyre_watchdog_child.cpp).
    bool _spawn_proxifyre(bool initial);
    bool _is_proxifyre_alive();
    void _terminate_proxifyre();

    // The kill switch (proxifyre_watchdog_arming.cpp). `_arm` and `_disarm` take `_arming`; the `_locked` forms need
    // it held.
    bool _arm();
    bool _disarm();
    bool _arm_locked();
    bool _disarm_locked(std::stop_token stop);
    /// Blocks the listed programs before ProxiFyre starts, or pre-arms the mode's rules.
    void _arm_at_start();
    void _prearm_kill_switch();
    /// Pre-arms the listed programs' rules; false unless every one of them is there.
    bool _prearm_set(const std::stop_token& stop);
    /// While the start-up block lacks rules, makes the missing ones; each pass of the start-up gate tries.
    void _complete_start_block();
    void _harden_in_background();
    /// Full mode, or split mode with listed programs.
    bool _has_programs_to_block() const;
    bool _stopping() const { return _stop.stop_requested(); }

    void _emit(WatchdogEventKind kind, Json fields = Json::object());

    const WatchdogConfig _cfg;
    KillSwitch& _ks;
    ProcessRunner& _runner;
    Clock& _clock;
    ProcessControl _processes{_runner, _clock};

    std::stop_source _stop;
    /// Orders every decision to arm or disarm, and `stop`'s release after them.
    OperationLock _arming{_clock};
    /// Guarded, since `is_running` reads it from any thread.
    Guarded<Thread> _thread;
    /// Set under `_arming`.
    Thread _harden_thread;
    Guarded<std::deque<WatchdogEvent>> _events;

    // Read by other threads through path_working.
    std::atomic<bool> _initial_arming{false};
    std::atomic<bool> _degraded{false};
    std::atomic<bool> _proc_seen_alive{false};
    /// Set by release_when_working, cleared by the pass that disarms.
    std::atomic<bool> _release_pending{false};
    /// Set by hold under `_arming`, so that no disarm decided before it is still under way.
    std::atomic<bool> _held{false};
    /// The start-up block's pre-arm left programs without a rule.
    std::atomic<bool> _prearm_incomplete{false};

    /// Guarded, since a stop whose wait ran out ends it beside a thread that is still in a pass.
    Guarded<std::shared_ptr<ChildProcess>> _proxifyre_proc;

    // The thread's own; see the health state machine.
    int _restart_attempts = 0;
    std::optional<Instant> _degraded_since;
    std::optional<Instant> _last_heartbeat_emit;
    bool _recovery_failed_emitted = false;
    int _consecutive_failures = 0;
    int _line_recovery_attempts = 0;
    std::optional<Instant> _last_line_recovery_ts;
    bool _failsafe_triggered = false;
    /// An arm on entering an episode failed, so later passes try again.
    bool _arm_pending = false;
};

}  // namespace zephyn
