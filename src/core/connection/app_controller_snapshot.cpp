// The controller's two read paths: the snapshot, and the draining of the watchdog's events, which mirrors the split
// path's health into the state.
#include "core/connection/roads.h"

namespace zephyn {

ControllerSnapshot AppController::snapshot() const {
    ControllerSnapshot snapshot;
    std::shared_ptr<ProxiFyreWatchdog> watchdog;
    {
        const std::lock_guard lock{_state_lock};
        snapshot.state = _fields.state;
        if (_fields.connected_server) {
            snapshot.server = _fields.connected_server->region;
            snapshot.socks5_proxy = _fields.connected_server->socks5_endpoint();
        }
        if (_fields.active_slot) snapshot.country = _fields.active_slot->country();
        snapshot.interface_name = _fields.active_interface;
        snapshot.mode = _fields.active_mode;
        snapshot.reconnecting = _fields.reconnecting;
        watchdog = _fields.watchdog;
    }
    snapshot.kill_switch_active = _ks.is_active();
    snapshot.watchdog_running = watchdog && watchdog->is_running();
    if (snapshot.interface_name && !snapshot.interface_name->empty()) {
        if (const auto status = _wg.get_status(*snapshot.interface_name)) {
            snapshot.tunnel = {status->connected, status->peer_endpoint, status->rx_bytes, status->tx_bytes,
                               status->last_handshake_age_s};
        }
    }
    return snapshot;
}

std::vector<WatchdogEvent> AppController::drain_events() {
    std::vector<WatchdogEvent> taken;
    // Read afresh on every pass: the queue of a watchdog that was dropped is never passed on.
    while (const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; })) {
        std::optional<WatchdogEvent> event = watchdog->next_event();
        if (!event) break;
        taken.push_back(*event);
        _handle_watchdog_event(*event);
    }
    return taken;
}

void AppController::_handle_watchdog_event(const WatchdogEvent& evt) {
    _change([&](Fields& fields) {
        const auto turn = [&](ConnectionState from, ConnectionState to) {
            if (fields.state == from) fields.state = to;
        };
        switch (evt.kind) {
            case WatchdogEventKind::connection_lost:
                fields.reconnecting = false;
                turn(ConnectionState::CONNECTED, ConnectionState::DEGRADED);
                break;
            case WatchdogEventKind::reconnecting: fields.reconnecting = true; break;
            case WatchdogEventKind::connection_restored:
                fields.reconnecting = false;
                turn(ConnectionState::DEGRADED, ConnectionState::CONNECTED);
                break;
            case WatchdogEventKind::healthy:
                // A line left DEGRADED by a switch whose health gate ran out comes back when its path first works.
                turn(ConnectionState::DEGRADED, ConnectionState::CONNECTED);
                break;
            case WatchdogEventKind::started:
            case WatchdogEventKind::stopped:
            case WatchdogEventKind::proxifyre_restarted:
            case WatchdogEventKind::proxifyre_restart_failed:
            case WatchdogEventKind::recovering:
            case WatchdogEventKind::recovery_failed: break;
        }
    });
    _deliver({.source = EventSource::watchdog, .kind = passed_on(evt.kind), .ts = evt.ts, .fields = evt.fields});
}

}  // namespace zephyn
