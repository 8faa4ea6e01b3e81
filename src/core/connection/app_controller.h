// The connection controller: the one session object of the process, through which the user interface connects to a
// pool country, a private IP or a server kept as a file, switches servers without a leak window and disconnects. It
// owns the connection state and the order of operations across the slot client, the tunnel manager, the kill switch
// and the split-path watchdog, and reports every step as an event.
//
// The entry operations return at once and never wait: each checks the state, starts a named worker and reports what
// happens through the event callback, on the thread that produced the event. The workers take turns through one
// operation lock (connects, switches, re-dials, the start-up clean-up and the teardown), which a disconnect jumps:
// it cancels the operation of the line and tears down once that has unwound. Queries (`snapshot`, `state`) never wait
// behind an operation. Made with std::make_shared: its threads share ownership of it. Any thread but the UI thread
// may call it; the UI thread may call the entry operations and `state`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "config/folders.h"
#include "core/backend/slot_manager.h"
#include "core/connection/controller_types.h"
#include "core/connection/readiness.h"
#include "core/connection/split_list.h"
#include "core/firewall/kill_switch.h"
#include "core/split/process_control.h"
#include "core/split/proxifyre_watchdog.h"
#include "core/tunnel/wireguard_manager.h"
#include "support/sync.h"
#include "support/thread.h"

namespace zephyn {

using EventCallback = std::function<void(const ControllerEvent& event)>;

/// What the controller works with. The real ones come from get_app_controller.
struct ControllerParts {
    ProcessRunner& runner;
    Clock& clock;
    WireGuardManager& wg;
    KillSwitch& ks;
    Folders folders;
    /// Absent or empty: "ProxiFyre" beside the program, "ProxiFyre.exe" in it, "wg_configs" beside the program.
    std::optional<std::string> proxifyre_exe{};
    std::optional<std::filesystem::path> proxifyre_workdir{};
    std::optional<std::filesystem::path> wg_configs_dir{};
    InstallFolders browser_folders = browser_install_folders();
};

// Where the members are: each group names its file, all of them named app_controller_<topic>.cpp but the first,
// app_controller.cpp, which holds the construction, the accessors, the entry operations with their entry checks, and
// the emitter.
class AppController : public std::enable_shared_from_this<AppController> {
public:
    /// Starts nothing and touches no tunnel, rule or process.
    explicit AppController(ControllerParts parts);
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;
    ~AppController();

    ConnectionState state() const;
    /// DISCONNECTED, with no slot request still out that a connect or switch gave up on: such a request's slot goes
    /// back once it comes, with the session's token. So a session may end once this holds.
    bool at_rest() const;
    std::optional<ServerEntry> connected_server() const;

    /// Replaces the one receiver of events; none unregisters. It may be called on several threads at once.
    void set_event_callback(EventCallback cb);
    /// Pool connects and switches are refused until the slot client is set.
    void set_slot_manager(std::shared_ptr<SlotManager> sm);

    /// The backend's pool countries; empty without a slot client or on any failure. Waits for the network.
    std::vector<CountryAvailability> available_countries();
    /// The servers kept as "*.conf" files in the configuration folder.
    std::vector<ServerEntry> available_servers() const;

    // The entry operations. Each returns at once; a refusal is an "ignored" event.

    void connect_via_pool(const std::string& country,
                          const std::optional<std::vector<std::string>>& split_tunnel_apps = std::nullopt,
                          TunnelMode mode = TunnelMode::split);
    void connect_with_conf(const std::string& conf_text, TunnelMode mode = TunnelMode::split,
                           const std::string& country = {}, const std::string& region = "Private IP",
                           const std::optional<std::vector<std::string>>& split_tunnel_apps = std::nullopt);
    void connect(const std::string& region,
                 const std::optional<std::vector<std::string>>& split_tunnel_apps = std::nullopt,
                 TunnelMode mode = TunnelMode::split);

    // The same with the mode as text, "split" or "full", as a command line names it: any other text is refused
    // with an "ignored" event, before anything starts.

    void connect_via_pool(const std::string& country, const std::optional<std::vector<std::string>>& split_tunnel_apps,
                          std::string_view mode);
    void connect_with_conf(const std::string& conf_text, std::string_view mode, const std::string& country = {},
                           const std::string& region = "Private IP",
                           const std::optional<std::vector<std::string>>& split_tunnel_apps = std::nullopt);
    void connect(const std::string& region, const std::optional<std::vector<std::string>>& split_tunnel_apps,
                 std::string_view mode);

    void switch_via_pool(const std::string& country,
                         const std::optional<std::vector<std::string>>& split_tunnel_apps = std::nullopt);
    void switch_server(const std::string& region);
    /// Accepted in every state but DISCONNECTED and DISCONNECTING, also while a connect or switch runs, which it
    /// cancels. Ends in DISCONNECTED with one "disconnected" event.
    void disconnect();

    // The start-up clean-up (app_controller_cleanup.cpp).

    /// Removes what an earlier run left: ProxiFyre processes, tunnels, then every kill-switch rule. On the caller's
    /// thread; emits "startup_cleanup" and returns its fields.
    Json cleanup_on_startup();
    /// The same on the thread "StartupCleanup". Every connect waits for it.
    void cleanup_on_startup_async();

    // The read paths (app_controller_snapshot.cpp).

    /// The connection at a glance. Asks the tunnel manager for the live tunnel's status.
    ControllerSnapshot snapshot() const;

    /// Takes the watchdog's queued events, mirrors the split path's health into the state, and passes each on with
    /// the source "watchdog". Returns them as queued. Never waits.
    std::vector<WatchdogEvent> drain_events();

    /// The last resort of a failed split path: keeps the programs blocked and closes the protected browsers that
    /// run. True when none is left running. In app_controller_hooks.cpp.
    bool failsafe_close_protected_apps(const std::string& reason = {}, std::stop_token stop = {});

private:
    struct ConnectRequest;
    struct SwitchTarget;
    struct SwitchProgress;

    // Entry checks and events (app_controller.cpp).

    /// False, with an "ignored" event, while no slot client is set.
    bool _slots_configured(const std::string& operation);
    /// Moves to CONNECTING from DISCONNECTED, records the request's list and mode, and starts its worker.
    void _begin_connect(const ConnectRequest& request,
                        const std::optional<std::vector<std::string>>& split_tunnel_apps);
    bool _enter(std::initializer_list<ConnectionState> accepted, ConnectionState next, const std::string& operation,
                const std::string& refusal, std::stop_token* line_token);
    void _emit(EventKind kind, Json fields = Json::object()) const;
    /// Logs the event and hands it to the receiver.
    void _deliver(const ControllerEvent& event) const;
    void _ignored(const std::string& reason) const;
    /// The mode that the text names; none, reported as "ignored", for any other text.
    std::optional<TunnelMode> _known_mode(std::string_view mode) const;
    /// Commits an end state while the line's operation has not been cancelled; false when it has. DEGRADED is not
    /// committed for a line whose watchdog has found its path working and released the programs meanwhile: the
    /// "healthy" that said so may have been drained while the state was still the operation's own.
    bool _commit(const std::stop_token& stop, ConnectionState state, std::optional<ServerEntry> server = std::nullopt,
                 bool keep_server = false);

    /// Mirrors one of the watchdog's events into the state and passes it on. In app_controller_snapshot.cpp.
    void _handle_watchdog_event(const WatchdogEvent& evt);

    // The connect (app_controller_connect.cpp).

    void _connect_road(const ConnectRequest& request, std::stop_token stop);
    /// Removes the tunnels that an earlier run left, and the rules that an earlier teardown could not.
    void _sweep_before_connect(const ConnectRequest& request, const std::stop_token& stop);
    void _bring_up(const ConnectRequest& request, const ServerEntry& server, const std::string& conf_text,
                   const std::optional<AllocatedSlot>& slot, const std::stop_token& stop);
    /// False when `stop` came first.
    bool _wait_for_startup_cleanup(const std::stop_token& stop);
    std::optional<AllocatedSlot> _allocate(const std::string& country, const std::stop_token& stop);
    void _emit_slot_allocated(const AllocatedSlot& slot) const;

    // The switch (app_controller_switch.cpp), in its phases over one SwitchProgress. A phase that ends the switch
    // itself returns false; an exception is ended by _switch_cut_short.

    void _switch_road(const SwitchTarget& target, std::stop_token stop);
    /// Arms the kill switch while the old line still carries traffic. Whether it is armed.
    bool _switch_arm(SwitchProgress& progress);
    bool _switch_allocate(SwitchProgress& progress);
    void _switch_take_down_old_line(SwitchProgress& progress);
    bool _switch_bring_up_new_line(SwitchProgress& progress);
    void _switch_hold_new_slot(SwitchProgress& progress);
    bool _switch_guard_split_path(SwitchProgress& progress);
    /// Lets the blocked traffic onto the new line and commits.
    void _switch_release(SwitchProgress& progress);
    /// What goes back, and how the switch ends, after an exception or a cancellation, by how far it came.
    void _switch_cut_short(SwitchProgress& progress, bool cancelled);
    /// A failure before the old line was touched: back to it.
    void _switch_returned(const SwitchProgress& progress, const std::string& reason);
    /// A failure after it: DEGRADED, with the kill switch left as it is.
    void _switch_failed(const SwitchProgress& progress, const std::string& reason);
    void _resume_old_line(TunnelMode mode, std::stop_token stop);

    // Taking a line down (app_controller_teardown.cpp).

    void _do_disconnect();
    /// Rolls a failed connect back, gives its slot back, and commits DISCONNECTED with the reason.
    void _finish_failed(const Failure& failure, const std::stop_token& stop, const std::optional<AllocatedSlot>& slot);
    /// The last sweep of every kill-switch rule. A rule that remains is reported as the step "rules_left" of this
    /// kind of event, and swept again before the next connect. Whether none remains.
    bool _sweep_rules(EventKind step_kind);
    /// Stops the heartbeat and gives this slot back; the held slot is forgotten when it is this one.
    void _release_slot_safely(std::int64_t slot_id);
    void _stop_watchdog(Duration timeout, bool release_killswitch);

    // A full line's block that a switch left on (app_controller_full_release.cpp).

    /// Leaves a full line's block, which a switch could not release, to a retry on the watchdog's interval: once the
    /// tunnel answers, the block goes and the state CONNECTED. The line's disconnect and a later retry end it.
    void _release_full_when_working(const std::stop_token& line_stop);
    void _retry_full_release(const std::stop_token& stop);

    // The split path (app_controller_split_path.cpp).

    void _start_watchdog(const ServerEntry& server, const std::string& interface, std::stop_token stop);
    bool _wait_for_socks5_healthy(const std::string& host, int port, Duration timeout, const std::stop_token& stop);
    void _engage_ipv6_kill_full(const std::stop_token& stop);
    void _start_preblock_thread(const std::stop_token& stop);
    void _preblock_split_apps(const std::stop_token& stop);
    /// Waits for the early block; when it is still at work after `timeout`, makes it give up and waits for that.
    void _await_preblock(Duration timeout);
    std::vector<std::string> _resolve_app_paths() const;
    std::vector<std::string> _protected_main_images_running(const std::stop_token& stop);
    void _remember_active_line(const std::string& conf_text, const std::string& region);

    // The watchdog's hooks, on its thread (app_controller_hooks.cpp).

    bool _tunnel_alive(const std::stop_token& stop);
    bool _recover_line(const std::stop_token& stop);
    bool _failsafe_close_line(const std::string& reason, const std::stop_token& stop);

    /// Everything that other threads read; held only for a copy or an assignment, never across work or a callback.
    struct Fields {
        ConnectionState state = ConnectionState::DISCONNECTED;
        std::optional<ServerEntry> connected_server;
        std::optional<std::string> active_interface;
        std::vector<std::string> active_split_apps;
        /// The list before a switch replaced it, for a switch that returns to the old line.
        std::vector<std::string> previous_split_apps;
        TunnelMode active_mode = TunnelMode::split;
        std::optional<AllocatedSlot> active_slot;
        /// Slot requests that have not ended, or whose slot, granted too late, has not gone back yet.
        int allocations_out = 0;
        std::optional<std::string> active_conf_text;
        std::optional<std::string> active_region;
        bool reconnecting = false;
        /// A sweep left rules of ours in place.
        bool rules_left = false;
        std::shared_ptr<ProxiFyreWatchdog> watchdog;
        std::shared_ptr<SlotManager> slot_manager;
        /// Trips when a full line's retried release is to give up: another one replaces it.
        std::stop_source full_release;
        /// Trips when the operation of the line is to give up: a disconnect.
        std::stop_source line_stop;
        /// Not yet set while the start-up clean-up that was asked for has not run.
        std::optional<Event> startup_cleanup_done;
    };

    template <typename Read>
    auto _read(Read read) const {
        const std::lock_guard lock{_state_lock};
        return read(_fields);
    }
    template <typename Change>
    auto _change(Change change) {
        const std::lock_guard lock{_state_lock};
        return change(_fields);
    }

    ProcessRunner& _runner;
    Clock& _clock;
    WireGuardManager& _wg;
    KillSwitch& _ks;
    const Folders _folders;
    const std::filesystem::path _proxifyre_workdir;
    const std::string _proxifyre_exe;
    const std::filesystem::path _wg_configs_dir;
    const SplitListResolver _resolver;
    ProcessControl _processes{_runner, _clock};
    SplitReadiness _readiness{_runner, _clock, _folders.LOGS_DIR};

    mutable std::mutex _state_lock;
    Fields _fields;
    OperationLock _operation_lock{_clock};

    mutable std::mutex _callback_lock;
    std::shared_ptr<const EventCallback> _event_callback;

    // The early block's, under the operation lock.
    Thread _preblock_thread;
    std::stop_source _preblock_stop;
};

/// The process's controller over the real tunnel manager, kill switch and processes, made by the first call.
AppController& get_app_controller();

}  // namespace zephyn
