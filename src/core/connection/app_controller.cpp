// The controller's outer shell: construction, the accessors, the entry operations with their entry checks, and the
// event emitter.
#include "core/connection/app_controller.h"

#include "config/processes.h"
#include "core/connection/roads.h"
#include "support/files.h"

namespace zephyn {
namespace {

std::filesystem::path given_or(const std::optional<std::filesystem::path>& given, std::filesystem::path fallback) {
    return given && !given->empty() ? *given : fallback;
}

std::vector<std::string> listed(const std::optional<std::vector<std::string>>& apps) {
    return apps.value_or(std::vector<std::string>{});
}

}  // namespace

AppController::AppController(ControllerParts parts)
    : _runner{parts.runner},
      _clock{parts.clock},
      _wg{parts.wg},
      _ks{parts.ks},
      _folders{std::move(parts.folders)},
      _proxifyre_workdir{given_or(parts.proxifyre_workdir, _folders.BASE_DIR / "ProxiFyre")},
      _proxifyre_exe{parts.proxifyre_exe && !parts.proxifyre_exe->empty()
                         ? *parts.proxifyre_exe
                         : path_text(_proxifyre_workdir / "ProxiFyre.exe")},
      _wg_configs_dir{given_or(parts.wg_configs_dir, _folders.BASE_DIR / "wg_configs")},
      _resolver{std::move(parts.browser_folders)} {}

AppController::~AppController() = default;

ConnectionState AppController::state() const {
    return _read([](const Fields& fields) { return fields.state; });
}

bool AppController::at_rest() const {
    return _read([](const Fields& fields) {
        return fields.state == ConnectionState::DISCONNECTED && fields.allocations_out == 0;
    });
}

std::optional<ServerEntry> AppController::connected_server() const {
    return _read([](const Fields& fields) { return fields.connected_server; });
}

void AppController::set_event_callback(EventCallback cb) {
    auto replacement = cb ? std::make_shared<const EventCallback>(std::move(cb)) : nullptr;
    const std::lock_guard lock{_callback_lock};
    std::swap(_event_callback, replacement);
}

void AppController::set_slot_manager(std::shared_ptr<SlotManager> sm) {
    _change([&](Fields& fields) { fields.slot_manager = std::move(sm); });
}

std::vector<CountryAvailability> AppController::available_countries() {
    const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
    return slots ? slots->list_countries() : std::vector<CountryAvailability>{};
}

std::vector<ServerEntry> AppController::available_servers() const {
    return zephyn::available_servers(_wg_configs_dir);
}

void AppController::_emit(EventKind kind, Json fields) const {
    _deliver({.kind = kind, .ts = epoch_seconds(_clock.wall()), .fields = std::move(fields)});
}

void AppController::_deliver(const ControllerEvent& event) const {
    controller_log.debug("event: {}", event.to_json().dump());
    std::shared_ptr<const EventCallback> callback;
    {
        const std::lock_guard lock{_callback_lock};
        callback = _event_callback;
    }
    if (!callback) return;
    try {
        (*callback)(event);
    } catch (const std::exception&) {
        controller_log.exception("Event callback raised; ignoring");
    }
}

void AppController::_ignored(const std::string& reason) const {
    _emit(EventKind::ignored, {{"reason", reason}});
}

bool AppController::_enter(std::initializer_list<ConnectionState> accepted, ConnectionState next,
                           const std::string& operation, const std::string& refusal, std::stop_token* line_token) {
    std::optional<ConnectionState> refused;
    {
        const std::lock_guard lock{_state_lock};
        if (std::find(accepted.begin(), accepted.end(), _fields.state) == accepted.end()) {
            refused = _fields.state;
        } else {
            _fields.state = next;
            if (line_token) {
                // A new line has an operation of its own; a switch goes on with the line's.
                if (next == ConnectionState::CONNECTING) _fields.line_stop = std::stop_source{};
                *line_token = _fields.line_stop.get_token();
            }
        }
    }
    if (!refused) return true;
    controller_log.warning("{}() called in state {}; ignoring", operation, state_name(*refused));
    // After the lock is released: the receiver of "ignored" may ask for a snapshot.
    _ignored(refusal + std::string{state_value(*refused)});
    return false;
}

bool AppController::_commit(const std::stop_token& stop, ConnectionState state, std::optional<ServerEntry> server,
                            bool keep_server) {
    const std::lock_guard lock{_state_lock};
    if (stop.stop_requested()) return false;
    // Under the lock that mirrors the watchdog's events: either its "healthy" comes after this and is mirrored, or
    // its release is seen here. Rules that may still be on are not released.
    if (state == ConnectionState::DEGRADED && _fields.watchdog && _fields.watchdog->path_working() &&
        _ks.switched(RuleFamily::apps) == Switched::off) {
        state = ConnectionState::CONNECTED;
    }
    _fields.state = state;
    if (!keep_server) _fields.connected_server = std::move(server);
    return true;
}

bool AppController::_slots_configured(const std::string& operation) {
    if (_read([](const Fields& fields) { return fields.slot_manager != nullptr; })) return true;
    controller_log.warning("{}() called but slot_manager is None", operation);
    _ignored("slot_manager not configured");
    return false;
}

void AppController::_begin_connect(const ConnectRequest& request,
                                   const std::optional<std::vector<std::string>>& split_tunnel_apps) {
    std::stop_token stop;
    if (!_enter({ConnectionState::DISCONNECTED}, ConnectionState::CONNECTING, request.operation(), "already in state ",
                &stop)) {
        return;
    }
    _change([&](Fields& fields) {
        fields.active_split_apps = listed(split_tunnel_apps);
        fields.active_mode = request.mode;
    });
    start_thread(request.thread_name(),
                 [self = shared_from_this(), request, stop] { self->_connect_road(request, stop); });
}

void AppController::connect_via_pool(const std::string& country,
                                     const std::optional<std::vector<std::string>>& split_tunnel_apps,
                                     TunnelMode mode) {
    if (!_slots_configured("connect_via_pool")) return;
    _begin_connect(ConnectRequest::pool(country, mode), split_tunnel_apps);
}

void AppController::connect_with_conf(const std::string& conf_text, TunnelMode mode, const std::string& country,
                                      const std::string& region,
                                      const std::optional<std::vector<std::string>>& split_tunnel_apps) {
    if (conf_text.empty()) {
        _ignored("empty private conf");
        return;
    }
    _begin_connect(ConnectRequest::private_ip(conf_text, mode, country, region), split_tunnel_apps);
}

void AppController::connect(const std::string& region, const std::optional<std::vector<std::string>>& split_tunnel_apps,
                            TunnelMode mode) {
    _begin_connect(ConnectRequest::file(region, mode), split_tunnel_apps);
}

void AppController::connect_via_pool(const std::string& country,
                                     const std::optional<std::vector<std::string>>& split_tunnel_apps,
                                     std::string_view mode) {
    if (const auto known = _known_mode(mode)) connect_via_pool(country, split_tunnel_apps, *known);
}

void AppController::connect_with_conf(const std::string& conf_text, std::string_view mode, const std::string& country,
                                      const std::string& region,
                                      const std::optional<std::vector<std::string>>& split_tunnel_apps) {
    if (const auto known = _known_mode(mode)) connect_with_conf(conf_text, *known, country, region, split_tunnel_apps);
}

void AppController::connect(const std::string& region, const std::optional<std::vector<std::string>>& split_tunnel_apps,
                            std::string_view mode) {
    if (const auto known = _known_mode(mode)) connect(region, split_tunnel_apps, *known);
}

std::optional<TunnelMode> AppController::_known_mode(std::string_view mode) const {
    const std::optional<TunnelMode> known = parse_tunnel_mode(mode);
    if (!known) {
        controller_log.warning("connect called with the unknown mode '{}'; ignoring", mode);
        _ignored(fmt::format("unknown mode '{}'", mode));
    }
    return known;
}

void AppController::switch_via_pool(const std::string& country,
                                    const std::optional<std::vector<std::string>>& split_tunnel_apps) {
    if (!_slots_configured("switch_via_pool")) return;
    std::stop_token stop;
    if (!_enter({ConnectionState::CONNECTED, ConnectionState::DEGRADED}, ConnectionState::SWITCHING, "switch_via_pool",
                "cannot switch from ", &stop)) {
        return;
    }
    _change([&](Fields& fields) {
        fields.previous_split_apps = fields.active_split_apps;
        if (split_tunnel_apps) fields.active_split_apps = *split_tunnel_apps;
    });
    const SwitchTarget target = SwitchTarget::pool_country(country);
    start_thread("AppController-switch-pool",
                 [self = shared_from_this(), target, stop] { self->_switch_road(target, stop); });
}

void AppController::switch_server(const std::string& region) {
    std::stop_token stop;
    if (!_enter({ConnectionState::CONNECTED, ConnectionState::DEGRADED}, ConnectionState::SWITCHING, "switch_server",
                "cannot switch from ", &stop)) {
        return;
    }
    _change([](Fields& fields) { fields.previous_split_apps = fields.active_split_apps; });
    const SwitchTarget target = SwitchTarget::file(region);
    start_thread("AppController-switch",
                 [self = shared_from_this(), target, stop] { self->_switch_road(target, stop); });
}

void AppController::disconnect() {
    {
        const std::lock_guard lock{_state_lock};
        if (_fields.state == ConnectionState::DISCONNECTED || _fields.state == ConnectionState::DISCONNECTING) return;
        _fields.state = ConnectionState::DISCONNECTING;
        // The operation of the line gives up, undoes what it made and reports nothing.
        _fields.line_stop.request_stop();
    }
    start_thread("AppController-disconnect", [self = shared_from_this()] { self->_do_disconnect(); });
}

AppController& get_app_controller() {
    // Never destroyed: its threads may outlive the exit.
    static auto* const controller = new std::shared_ptr<AppController>{std::make_shared<AppController>(ControllerParts{
        .runner = get_process_runner(),
        .clock = get_clock(),
        .wg = get_wireguard_manager(),
        .ks = get_kill_switch(),
        .folders = get_folders(),
    })};
    return **controller;
}

}  // namespace zephyn
