// The one switch road, to a new pool slot or to another server kept as a file, without a moment in which protected
// traffic can leave through the physical network: arm the kill switch while the old line still carries traffic, and
// keep the old watchdog from releasing it, obtain the new line, tear the old one down, bring the new one up and verify
// it, and only then release. A failure before the old line is touched returns to it; any later one leaves the kill
// switch armed and the state DEGRADED, until the new line's path works: its watchdog releases a split line, the
// controller's own retry a full one.
#include "core/connection/proxifyre_config.h"
#include "core/connection/roads.h"
#include "support/files.h"
#include "support/text.h"

namespace zephyn {

/// What a switch has done so far. Its phases record here what they make and how far they came, so that the end of a
/// switch cut short decides in one place what goes back.
struct AppController::SwitchProgress {
    /// How far the switch came, in order.
    enum class Stage {
        /// The old line runs as it did: a failure returns to it.
        old_line_up,
        /// The old line's teardown has begun: a failure leaves the kill switch armed.
        old_line_down,
        /// The new line holds the new slot: the disconnect, or the line's own failure, gives it back.
        new_slot_held,
    };

    SwitchTarget target;
    std::stop_token stop;
    TunnelMode mode = TunnelMode::split;
    std::optional<AllocatedSlot> old_slot;
    std::shared_ptr<SlotManager> slots;

    Stage stage = Stage::old_line_up;
    std::optional<AllocatedSlot> new_slot;
    ServerEntry server;
    std::string conf_text;
    std::string interface;
};

void AppController::_switch_road(const SwitchTarget& target, std::stop_token stop) {
    const auto operation = _operation_lock.acquire(stop);
    if (!operation) return;

    SwitchProgress progress = _read([&](const Fields& fields) {
        return SwitchProgress{.target = target,
                              .stop = stop,
                              .mode = fields.active_mode,
                              .old_slot = fields.active_slot,
                              .slots = fields.slot_manager};
    });
    try {
        if (!_switch_arm(progress)) {
            _switch_returned(progress, "could not arm kill switch");
            return;
        }
        if (target.pool && !_switch_allocate(progress)) return;
        _switch_take_down_old_line(progress);
        if (!_switch_bring_up_new_line(progress) || !_switch_guard_split_path(progress)) return;
        if (progress.new_slot) {
            controller_log.attempt("start_heartbeat (new) raised; continuing",
                                   [&] { progress.slots->start_heartbeat(); });
        }
        _switch_release(progress);
    } catch (const Cancelled&) {
        _switch_cut_short(progress, true);
    } catch (const std::exception&) {
        controller_log.exception("Unexpected error during {}", target.word());
        _switch_cut_short(progress, false);
    }
}

bool AppController::_switch_arm(SwitchProgress& progress) {
    const std::stop_token& stop = progress.stop;
    _emit(EventKind::switch_step, {{"step", "arming_killswitch"}, {"region", progress.target.name}});
    bool armed = false;
    try {
        if (progress.mode == TunnelMode::full) {
            if (!_ks.is_full_prearmed()) _ks.prearm_full(std::nullopt, stop);
            armed = _ks.arm_full(stop).ok;
        } else {
            // The switch owns the programs' block from its arm to its end: the old watchdog, whose ProxiFyre
            // carries them until the old line is torn down, must not let them go meanwhile.
            const auto old_watchdog = _read([](const Fields& fields) { return fields.watchdog; });
            if (old_watchdog) old_watchdog->hold(stop);
            throw_if_stopped(stop);
            const std::vector<std::string> paths = _resolve_app_paths();
            if (!_ks.is_apps_prearmed()) _ks.prearm_apps(paths, stop);
            armed = _ks.arm_apps(stop).ok;
            // A program that a new list adds has no rule of the old line's: it is made now, switched on, since
            // the new line names it before its ProxiFyre can carry it.
            if (armed) armed = _ks.prearm_apps(paths, stop).ok;
            // With nothing to block there is nothing to arm.
            armed = armed || paths.empty();
            if (armed && !progress.target.pool) {
                if (!_ks.is_shield_prearmed()) _ks.prearm_shield(std::nullopt, stop);
                armed = _ks.arm_shield(stop).ok;
            }
        }
        if (!armed) controller_log.error("Arm failed; aborting switch to avoid leak");
    } catch (const std::exception&) {
        controller_log.exception("Arm failed; aborting switch to avoid leak");
        armed = false;
    }
    throw_if_stopped(stop);
    return armed;
}

bool AppController::_switch_allocate(SwitchProgress& progress) {
    const std::stop_token& stop = progress.stop;
    _emit(EventKind::switch_step, {{"step", "allocating_slot"}, {"country", progress.target.name}});
    try {
        progress.new_slot = _allocate(progress.target.name, stop);
    } catch (const SlotManagerError& error) {
        controller_log.warning("switch allocate failed: {}", error.what());
        _switch_returned(progress, std::string{"allocate failed: "} + error.what());
        return false;
    }
    _emit_slot_allocated(*progress.new_slot);
    if (progress.mode == TunnelMode::split) {
        controller_log.attempt("Shield arm failed; continuing switch with .exe block only", [&] {
            if (!_ks.is_shield_prearmed()) _ks.prearm_shield(std::nullopt, stop);
            _ks.arm_shield(stop);
        });
    }
    return true;
}

void AppController::_switch_take_down_old_line(SwitchProgress& progress) {
    // The armed kill switch blocks what the old line carried.
    const std::stop_token& stop = progress.stop;
    const SwitchTarget& target = progress.target;
    _emit(EventKind::switch_step, {{"step", "removing_old_tunnel"}});
    progress.stage = SwitchProgress::Stage::old_line_down;
    if (target.pool && progress.slots) {
        controller_log.attempt("stop_heartbeat (old) raised; continuing", [&] { progress.slots->stop_heartbeat(); });
    }
    // The programs are blocked, and the held watchdog has released none of them since: ProxiFyre may end.
    _stop_watchdog(5s, false);
    if (progress.mode == TunnelMode::split) {
        controller_log.attempt(target.reap_complaint(), [&] {
            const int count = _processes.kill_orphan_proxifyre(_proxifyre_exe, stop);
            if (count != 0)
                controller_log.warning("{}{} orphan ProxiFyre process(es) before new tunnel", target.reaped(), count);
        });
    }
    controller_log.attempt(fmt::format("wg.disconnect() during {} raised; continuing", target.word()),
                           [&] { _wg.disconnect(); });
    _change([](Fields& fields) {
        fields.active_interface.reset();
        fields.connected_server.reset();
    });
    // The old slot's tunnel is gone, so the slot goes back now, whatever comes of the new line.
    const std::optional<AllocatedSlot>& old_slot = progress.old_slot;
    if (progress.new_slot && old_slot) {
        controller_log.attempt("Old slot release during switch failed; TTL will clean up", [&] {
            const std::int64_t count = progress.slots->release(old_slot->slot_id());
            _emit(EventKind::slot_released, {{"slot_id", old_slot->slot_id()}, {"count", count}});
        });
        _change([&](Fields& fields) {
            if (fields.active_slot && fields.active_slot->slot_id() == old_slot->slot_id()) fields.active_slot.reset();
        });
    }
    if (progress.mode == TunnelMode::split) {
        controller_log.attempt("disarm_shield after teardown raised; continuing", [&] { _ks.disarm_shield(stop); });
    }
}

bool AppController::_switch_bring_up_new_line(SwitchProgress& progress) {
    const SwitchTarget& target = progress.target;
    ServerEntry& server = progress.server;
    if (target.pool) {
        server = server_of(*progress.new_slot);
        progress.conf_text = progress.new_slot->conf_text();
    }
    _emit(EventKind::switch_step,
          {{"step", "installing_new_tunnel"}, {"region", target.pool ? server.region : target.name}});
    if (!target.pool) {
        const auto servers = available_servers();
        const auto found = std::find_if(servers.begin(), servers.end(),
                                        [&](const ServerEntry& entry) { return entry.region == target.name; });
        if (found == servers.end()) {
            _switch_failed(progress, "server '" + target.name + "' not found (kill switch stays armed)");
            return false;
        }
        server = *found;
    }
    try {
        if (!target.pool) {
            progress.conf_text = read_file(server.config_path);
            if (!is_utf8(progress.conf_text)) throw std::runtime_error{"the configuration is not valid UTF-8"};
        }
        WireGuardConfig config;
        config.region = server.region;
        config.raw_text = progress.conf_text;
        config.mode = progress.mode;
        progress.interface = _wg.connect(config, progress.stop);
        _change([&](Fields& fields) {
            fields.active_interface = progress.interface;
            fields.connected_server = server;
        });
        _remember_active_line(progress.conf_text, server.region);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        controller_log.exception("New tunnel failed during {}", target.word());
        if (progress.new_slot) {
            _switch_hold_new_slot(progress);
            _release_slot_safely(progress.new_slot->slot_id());
        }
        _switch_failed(progress, std::string{"new tunnel failed: "} + error.what() + " (kill switch stays armed)");
        return false;
    }
    if (progress.new_slot) _switch_hold_new_slot(progress);
    return true;
}

void AppController::_switch_hold_new_slot(SwitchProgress& progress) {
    progress.slots->hold(*progress.new_slot);
    progress.stage = SwitchProgress::Stage::new_slot_held;
    _change([&](Fields& fields) { fields.active_slot = progress.new_slot; });
}

bool AppController::_switch_guard_split_path(SwitchProgress& progress) {
    const bool has_apps = _read([](const Fields& fields) { return !fields.active_split_apps.empty(); });
    if (progress.mode != TunnelMode::split || !has_apps) return true;
    const ServerEntry& server = progress.server;
    _emit(EventKind::switch_step, {{"step", "configuring_proxifyre"}});
    write_proxifyre_config(_proxifyre_workdir, _read([](const Fields& fields) { return fields.active_split_apps; }),
                           server);
    _start_watchdog(server, progress.interface, progress.stop);
    _emit(EventKind::switch_step, {{"step", "waiting_for_health"}, {"endpoint", server.socks5_endpoint()}});
    if (_wait_for_socks5_healthy(server.socks5_host, server.socks5_port, 15s, progress.stop)) return true;
    // The new line stays under its watchdog, whose first healthy pass brings CONNECTED; its slot lives on.
    if (progress.new_slot) {
        controller_log.attempt("start_heartbeat (new) raised; continuing", [&] { progress.slots->start_heartbeat(); });
    }
    _switch_failed(progress, "SOCKS5 not reachable on new server (kill switch stays armed)");
    return false;
}

void AppController::_switch_release(SwitchProgress& progress) {
    const std::stop_token& stop = progress.stop;
    _emit(EventKind::switch_step, {{"step", "disarming_killswitch"}});
    bool working = true;
    const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; });
    if (progress.mode == TunnelMode::full) {
        if (!_ks.disarm_full(stop).ok) throw std::runtime_error{"the full-mode rules could not be switched off"};
    } else if (watchdog) {
        // The watchdog owns the programs' block from here: it releases them while their path works.
        if (!watchdog->disarm_if_path_working(stop)) {
            throw_if_stopped(stop);
            if (watchdog->path_working()) throw std::runtime_error{"the programs' rules could not be switched off"};
            working = false;
        }
    } else if (!_ks.disarm_apps(stop).ok) {
        throw std::runtime_error{"the programs' rules could not be switched off"};
    }
    const ServerEntry& server = progress.server;
    if (!_commit(stop, working ? ConnectionState::CONNECTED : ConnectionState::DEGRADED, server)) throw Cancelled{};

    Json fields = {
        {"region", server.region}, {"interface", progress.interface}, {"mode", std::string{mode_text(progress.mode)}}};
    if (progress.new_slot) {
        fields["slot_id"] = progress.new_slot->slot_id();
        fields["country"] = progress.new_slot->country();
    }
    _emit(EventKind::switched, std::move(fields));
}

void AppController::_switch_cut_short(SwitchProgress& progress, bool cancelled) {
    const bool old_line_up = progress.stage == SwitchProgress::Stage::old_line_up;
    if (!cancelled && !old_line_up)
        controller_log.attempt(progress.target.shield_complaint(), [&] { _ks.disarm_shield(); });
    // A new slot that no line holds goes back. The disconnect that cancelled the switch tears down the line it
    // finds, with the slot it holds; an old line that goes on keeps its slot and its heartbeat.
    if (progress.new_slot && progress.stage != SwitchProgress::Stage::new_slot_held) {
        if (old_line_up && !cancelled) {
            controller_log.attempt("Slot release failed; server TTL will clean up",
                                   [&] { progress.slots->release(progress.new_slot->slot_id()); });
        } else {
            _release_slot_safely(progress.new_slot->slot_id());
        }
        progress.new_slot.reset();
    }
    if (cancelled) return;
    if (old_line_up) {
        // The old line still runs as it did, with its own list.
        _switch_returned(progress, "unexpected error");
    } else {
        _switch_failed(progress, "unexpected error (kill switch stays armed)");
    }
}

void AppController::_switch_returned(const SwitchProgress& progress, const std::string& reason) {
    if (progress.stop.stop_requested()) return;
    _emit(EventKind::switch_failed, {{"reason", reason}});
    _resume_old_line(progress.mode, progress.stop);
}

void AppController::_switch_failed(const SwitchProgress& progress, const std::string& reason) {
    const std::stop_token& stop = progress.stop;
    if (stop.stop_requested()) return;
    // Reported first, so that a listener that reads the state meanwhile still finds SWITCHING. The server named is
    // always the one whose tunnel is up, or none while neither is.
    _emit(EventKind::switch_failed, {{"reason", reason}});
    if (_commit(stop, ConnectionState::DEGRADED, std::nullopt, true) && progress.mode == TunnelMode::full) {
        _release_full_when_working(stop);
    }
}

void AppController::_resume_old_line(TunnelMode mode, std::stop_token stop) {
    const auto [interface, watchdog] = _change([](Fields& fields) {
        fields.active_split_apps = fields.previous_split_apps;
        return std::pair{fields.active_interface, fields.watchdog};
    });
    const std::vector<std::string> old_paths = _resolve_app_paths();
    // The rules that the switch made for programs of its own list go; the old list's stay as they are switched.
    if (mode == TunnelMode::split) {
        controller_log.attempt("Restoring the old list's rules raised", [&] { _ks.keep_apps(old_paths, stop); });
    }
    // The old watchdog owns the programs' block again.
    if (watchdog) watchdog->release_hold();
    const bool guarded = !old_paths.empty();
    bool released = false;
    try {
        if (!interface) {
            // An earlier switch took the old tunnel down and brought none up: there is no line to return to.
        } else if (mode == TunnelMode::full) {
            // Nothing watches a full line: one failed look at its tunnel is looked at again, for a watchdog round.
            for (int look = 0; look < 2 && !released && !stop.stop_requested(); ++look) {
                if (look > 0) _clock.sleep(ProxiFyreWatchdog::POLL_INTERVAL_S, stop);
                const auto status = interface ? _wg.get_status(*interface, stop) : std::nullopt;
                released = status && status->connected && _ks.disarm_full(stop).ok;
            }
        } else {
            // The shield is for the moment between two tunnels, which did not come.
            controller_log.attempt("disarm_shield after a refused switch raised", [&] { _ks.disarm_shield(stop); });
            if (watchdog) {
                // The watchdog's own look at the path decides: a pass that finds it working releases the programs.
                released = watchdog->disarm_if_path_working(stop);
                if (!released) watchdog->release_when_working();
            } else if (!guarded) {
                released = _ks.disarm_apps(stop).ok;
            }
        }
    } catch (const Cancelled&) {
        return;
    } catch (const std::exception&) {
        controller_log.exception("disarm after a refused switch raised");
        released = false;
    }
    // A line that does not work keeps its block until its path works again, a switch succeeds or the user
    // disconnects.
    if (_commit(stop, released ? ConnectionState::CONNECTED : ConnectionState::DEGRADED, std::nullopt, true) &&
        !released && mode == TunnelMode::full) {
        _release_full_when_working(stop);
    }
}

}  // namespace zephyn
