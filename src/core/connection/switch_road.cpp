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
namespace {

/// A failure reported as it is, with the kill switch left as it is.
struct SwitchFailure {
    std::string reason;
    ConnectionState end = ConnectionState::DEGRADED;
};

}  // namespace

void AppController::_switch_road(const SwitchTarget& target, std::stop_token stop) {
    const auto operation = _operation_lock.acquire(stop);
    if (!operation) return;

    const TunnelMode mode = _read([](const Fields& fields) { return fields.active_mode; });
    const std::optional<AllocatedSlot> old_slot = _read([](const Fields& fields) { return fields.active_slot; });
    const std::shared_ptr<SlotManager> slots = _read([](const Fields& fields) { return fields.slot_manager; });
    // The server named is always the one whose tunnel is up, or none while neither is.
    const auto report = [&](const SwitchFailure& failure) {
        if (stop.stop_requested()) return;
        // Reported first, so that a listener that reads the state meanwhile still finds SWITCHING.
        _emit(EventKind::switch_failed, {{"reason", failure.reason}});
        if (_commit(stop, failure.end, std::nullopt, true) && failure.end == ConnectionState::DEGRADED &&
            mode == TunnelMode::full) {
            _release_full_when_working(stop);
        }
    };
    const auto resume_old_line = [&](const std::string& reason) {
        if (stop.stop_requested()) return;
        _emit(EventKind::switch_failed, {{"reason", reason}});
        _resume_old_line(mode, stop);
    };

    std::optional<AllocatedSlot> new_slot;
    bool new_slot_held = false;
    bool old_slot_released = false;
    bool old_line_touched = false;
    // A slot that the old line's return leaves unused goes back; the old slot's heartbeat goes on.
    const auto give_back_new_slot = [&] {
        if (!new_slot || new_slot_held) return;
        controller_log.attempt("Slot release failed; server TTL will clean up",
                               [&] { slots->release(new_slot->slot_id()); });
        new_slot.reset();
    };
    std::vector<std::string> paths;
    try {
        _emit(EventKind::switch_step, {{"step", "arming_killswitch"}, {"region", target.name}});
        bool armed = false;
        try {
            if (mode == TunnelMode::full) {
                if (!_ks.is_full_prearmed()) _ks.prearm_full(std::nullopt, stop);
                armed = _ks.arm_full(stop).ok;
            } else {
                // The switch owns the programs' block from its arm to its end: the old watchdog, whose ProxiFyre
                // carries them until the old line is torn down, must not let them go meanwhile.
                const auto old_watchdog = _read([](const Fields& fields) { return fields.watchdog; });
                if (old_watchdog) old_watchdog->hold(stop);
                throw_if_stopped(stop);
                paths = _resolve_app_paths();
                if (!_ks.is_apps_prearmed()) _ks.prearm_apps(paths, stop);
                armed = _ks.arm_apps(stop).ok;
                // A program that a new list adds has no rule of the old line's: it is made now, switched on, since
                // the new line names it before its ProxiFyre can carry it.
                if (armed) armed = _ks.prearm_apps(paths, stop).ok;
                // With nothing to block there is nothing to arm.
                armed = armed || paths.empty();
                if (armed && !target.pool) {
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
        if (!armed) {
            resume_old_line("could not arm kill switch");
            return;
        }

        if (target.pool) {
            _emit(EventKind::switch_step, {{"step", "allocating_slot"}, {"country", target.name}});
            try {
                new_slot = _allocate(target.name, stop);
            } catch (const SlotManagerError& error) {
                controller_log.warning("switch allocate failed: {}", error.what());
                resume_old_line(std::string{"allocate failed: "} + error.what());
                return;
            }
            _emit_slot_allocated(*new_slot);
            if (mode == TunnelMode::split) {
                controller_log.attempt("Shield arm failed; continuing switch with .exe block only", [&] {
                    if (!_ks.is_shield_prearmed()) _ks.prearm_shield(std::nullopt, stop);
                    _ks.arm_shield(stop);
                });
            }
        }

        // Tear the old line down; the armed kill switch blocks what it carried.
        _emit(EventKind::switch_step, {{"step", "removing_old_tunnel"}});
        old_line_touched = true;
        if (target.pool && slots) {
            controller_log.attempt("stop_heartbeat (old) raised; continuing", [&] { slots->stop_heartbeat(); });
        }
        // The programs are blocked, and the held watchdog has released none of them since: ProxiFyre may end.
        _stop_watchdog(5s, false);
        if (mode == TunnelMode::split) {
            controller_log.attempt(target.reap_complaint(), [&] {
                const int count = _processes.kill_orphan_proxifyre(_proxifyre_exe, stop);
                if (count != 0)
                    controller_log.warning("{}{} orphan ProxiFyre process(es) before new tunnel", target.reaped(),
                                           count);
            });
        }
        controller_log.attempt(fmt::format("wg.disconnect() during {} raised; continuing", target.word()),
                               [&] { _wg.disconnect(); });
        _change([](Fields& fields) {
            fields.active_interface.reset();
            fields.connected_server.reset();
        });
        // The old slot's tunnel is gone, so the slot goes back now, whatever comes of the new line.
        if (new_slot && old_slot) {
            controller_log.attempt("Old slot release during switch failed; TTL will clean up", [&] {
                const std::int64_t count = slots->release(old_slot->slot_id());
                _emit(EventKind::slot_released, {{"slot_id", old_slot->slot_id()}, {"count", count}});
            });
            _change([&](Fields& fields) {
                if (fields.active_slot && fields.active_slot->slot_id() == old_slot->slot_id())
                    fields.active_slot.reset();
            });
        }
        old_slot_released = true;
        if (mode == TunnelMode::split) {
            controller_log.attempt("disarm_shield after teardown raised; continuing", [&] { _ks.disarm_shield(stop); });
        }

        // Bring the new line up.
        ServerEntry server;
        std::string conf_text;
        if (target.pool) {
            server = server_of(*new_slot);
            conf_text = new_slot->conf_text();
        }
        _emit(EventKind::switch_step,
              {{"step", "installing_new_tunnel"}, {"region", target.pool ? server.region : target.name}});
        if (!target.pool) {
            const auto servers = available_servers();
            const auto found = std::find_if(servers.begin(), servers.end(),
                                            [&](const ServerEntry& entry) { return entry.region == target.name; });
            if (found == servers.end()) {
                report({"server '" + target.name + "' not found (kill switch stays armed)"});
                return;
            }
            server = *found;
        }
        std::string interface;
        try {
            if (!target.pool) {
                conf_text = read_file(server.config_path);
                if (!is_utf8(conf_text)) throw std::runtime_error{"the configuration is not valid UTF-8"};
            }
            WireGuardConfig config;
            config.region = server.region;
            config.raw_text = conf_text;
            config.mode = mode;
            interface = _wg.connect(config, stop);
            _change([&](Fields& fields) {
                fields.active_interface = interface;
                fields.connected_server = server;
            });
            _remember_active_line(conf_text, server.region);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& error) {
            controller_log.exception("New tunnel failed during {}", target.word());
            if (new_slot) {
                slots->hold(*new_slot);
                new_slot_held = true;
                _change([&](Fields& fields) { fields.active_slot = new_slot; });
                _release_slot_safely(new_slot->slot_id());
            }
            report({std::string{"new tunnel failed: "} + error.what() + " (kill switch stays armed)"});
            return;
        }
        if (new_slot) {
            slots->hold(*new_slot);
            new_slot_held = true;
            _change([&](Fields& fields) { fields.active_slot = new_slot; });
        }

        const bool has_apps = _read([](const Fields& fields) { return !fields.active_split_apps.empty(); });
        if (mode == TunnelMode::split && has_apps) {
            _emit(EventKind::switch_step, {{"step", "configuring_proxifyre"}});
            write_proxifyre_config(_proxifyre_workdir,
                                   _read([](const Fields& fields) { return fields.active_split_apps; }), server);
            _start_watchdog(server, interface, stop);
            _emit(EventKind::switch_step, {{"step", "waiting_for_health"}, {"endpoint", server.socks5_endpoint()}});
            if (!_wait_for_socks5_healthy(server.socks5_host, server.socks5_port, 15s, stop)) {
                // The new line stays under its watchdog, whose first healthy pass brings CONNECTED; its slot lives on.
                if (new_slot)
                    controller_log.attempt("start_heartbeat (new) raised; continuing",
                                           [&] { slots->start_heartbeat(); });
                report({"SOCKS5 not reachable on new server (kill switch stays armed)"});
                return;
            }
        }

        if (new_slot)
            controller_log.attempt("start_heartbeat (new) raised; continuing", [&] { slots->start_heartbeat(); });

        _emit(EventKind::switch_step, {{"step", "disarming_killswitch"}});
        bool working = true;
        const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; });
        if (mode == TunnelMode::full) {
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
        if (!_commit(stop, working ? ConnectionState::CONNECTED : ConnectionState::DEGRADED, server)) throw Cancelled{};

        Json fields = {{"region", server.region}, {"interface", interface}, {"mode", std::string{mode_text(mode)}}};
        if (new_slot) {
            fields["slot_id"] = new_slot->slot_id();
            fields["country"] = new_slot->country();
        }
        _emit(EventKind::switched, std::move(fields));
    } catch (const Cancelled&) {
        // The disconnect that cancelled the switch tears down the line it finds; slots that it cannot see go back.
        if (new_slot && !new_slot_held) _release_slot_safely(new_slot->slot_id());
        if (new_slot_held && old_slot && !old_slot_released) _release_slot_safely(old_slot->slot_id());
    } catch (const std::exception&) {
        controller_log.exception("Unexpected error during {}", target.word());
        if (!old_line_touched) {
            // The old line still runs as it did, with its own list.
            give_back_new_slot();
            resume_old_line("unexpected error");
            return;
        }
        controller_log.attempt(target.shield_complaint(), [&] { _ks.disarm_shield(); });
        if (new_slot && !new_slot_held) _release_slot_safely(new_slot->slot_id());
        report({"unexpected error (kill switch stays armed)"});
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
