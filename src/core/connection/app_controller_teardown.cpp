// Taking a connection down: the disconnect, the roll-back of a failed connect, and the release of a slot.
#include "core/connection/roads.h"

namespace zephyn {

void AppController::_do_disconnect() {
    // Whatever operation the disconnect cancelled unwinds first; nothing else can start meanwhile, since the state
    // is DISCONNECTING.
    const auto operation = _operation_lock.acquire();
    const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
    try {
        const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; });
        if (watchdog) {
            _emit(EventKind::disconnect_step, {{"step", "stopping_watchdog"}});
            controller_log.attempt("Watchdog stop during disconnect raised; continuing",
                                   [&] { _stop_watchdog(5s, true); });
        }
        // The last sweep of the rules comes after everything that could still add one. It runs whatever the
        // watchdog's own clearing did, which keeps its failure to itself.
        _await_preblock(0s);
        _sweep_rules(EventKind::disconnect_step);

        _emit(EventKind::disconnect_step, {{"step", "removing_tunnel"}});
        controller_log.attempt("wg.disconnect() raised; continuing", [&] { _wg.disconnect(); });
        _change([](Fields& fields) { fields.active_interface.reset(); });

        controller_log.attempt("cleanup_orphans raised; continuing", [&] {
            const int count = _wg.cleanup_orphans();
            if (count == 0) return;
            controller_log.info("cleanup_orphans removed {} stale tunnel(s)", count);
            _emit(EventKind::disconnect_step, {{"step", "cleaned_orphans"}, {"count", count}});
        });

        controller_log.attempt("Disconnect ProxiFyre kill raised; continuing", [&] {
            const int count = _processes.kill_orphan_proxifyre(_proxifyre_exe);
            if (count == 0) return;
            controller_log.warning("Disconnect safety net killed {} leftover ProxiFyre process(es)", count);
            _emit(EventKind::disconnect_step, {{"step", "killed_orphan_proxifyre"}, {"count", count}});
        });

        const auto slot = _read([](const Fields& fields) { return fields.active_slot; });
        if (slots && slot) {
            _emit(EventKind::disconnect_step, {{"step", "releasing_slot"}, {"slot_id", slot->slot_id()}});
            controller_log.attempt("stop_heartbeat raised; continuing", [&] { slots->stop_heartbeat(); });
            controller_log.attempt("Slot release raised; server TTL will clean up", [&] {
                const std::int64_t count = slots->release(slot->slot_id());
                _emit(EventKind::slot_released, {{"slot_id", slot->slot_id()}, {"count", count}});
            });
            _change([](Fields& fields) { fields.active_slot.reset(); });
        }
    } catch (const std::exception&) {
        controller_log.exception("Error during disconnect");
    }

    _change([](Fields& fields) {
        fields.active_conf_text.reset();
        fields.active_region.reset();
        fields.connected_server.reset();
        fields.state = ConnectionState::DISCONNECTED;
    });
    _emit(EventKind::disconnected);
}

void AppController::_finish_failed(const Failure& failure, const std::stop_token& stop,
                                   const std::optional<AllocatedSlot>& slot) {
    const std::string reason = failure_text(failure);
    controller_log.error("Connect failed: {}", reason);
    try {
        _stop_watchdog(3s, true);
    } catch (const std::exception&) {
    }
    // The early block's rules must exist, or have been given up, before they are cleared.
    _await_preblock(3s);
    try {
        _ks.clear_apps();
    } catch (const std::exception&) {
    }
    try {
        if (_ks.is_active()) _ks.disable();
        _ks.clear_shield();
        _ks.clear_ipv6();
    } catch (const std::exception&) {
    }
    try {
        if (_wg.is_connected()) _wg.disconnect();
    } catch (const std::exception&) {
    }
    _sweep_rules(EventKind::connect_step);
    _change([](Fields& fields) {
        fields.active_interface.reset();
        fields.active_conf_text.reset();
        fields.active_region.reset();
    });
    // Before DISCONNECTED, which lets a session end: the release needs the session's token.
    if (slot) _release_slot_safely(slot->slot_id());
    // A disconnect that came meanwhile reports the outcome instead.
    if (_commit(stop, ConnectionState::DISCONNECTED)) {
        ControllerEvent event{.kind = EventKind::connect_failed,
                              .ts = epoch_seconds(_clock.wall()),
                              .fields = {{"reason", reason}},
                              .failure = failure};
        _deliver(event);
    }
}

bool AppController::_sweep_rules(EventKind step_kind) {
    bool swept = false;
    controller_log.attempt("Kill-switch clear raised; continuing", [&] { swept = _ks.clear_all_fast().ok; });
    _change([&](Fields& fields) { fields.rules_left = !swept; });
    if (!swept) {
        controller_log.error("Kill-switch rules of ours are still in place after the last sweep");
        _emit(step_kind, {{"step", "rules_left"}});
    }
    return swept;
}

void AppController::_release_slot_safely(std::int64_t slot_id) {
    const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
    if (!slots) return;
    controller_log.attempt("stop_heartbeat raised; continuing", [&] { slots->stop_heartbeat(); });
    controller_log.attempt("Slot release failed; server TTL will clean up", [&] { slots->release(slot_id); });
    _change([&](Fields& fields) {
        if (fields.active_slot && fields.active_slot->slot_id() == slot_id) fields.active_slot.reset();
    });
}

void AppController::_stop_watchdog(Duration timeout, bool release_killswitch) {
    std::shared_ptr<ProxiFyreWatchdog> watchdog;
    _change([&](Fields& fields) {
        watchdog = std::exchange(fields.watchdog, nullptr);
        // Nothing re-dials a line whose watchdog is gone.
        fields.reconnecting = false;
    });
    if (watchdog) watchdog->stop(timeout, release_killswitch);
}

}  // namespace zephyn
