// The one connect road, for a pool country, a private IP and a server kept as a file: take the operation lock, sweep
// what an earlier run left, obtain the line, bring the tunnel up, guard the split path or block IPv6, and commit.
// A failure rolls back to DISCONNECTED with its reason; a disconnect cancels the road, which then reports nothing.
#include "core/connection/proxifyre_config.h"
#include "core/connection/roads.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/scope_guard.h"
#include "support/text.h"

namespace zephyn {
namespace {

/// A refused allocation as the connect reports it: the refusal, with the least version for an update, the country
/// for a pool without a free slot, and the backend's words for the others.
Failure refusal_of(const SlotManagerError& error, const std::string& country) {
    Failure failure{.reason = FailureReason::refused, .refusal = error.refusal, .detail = error.what()};
    if (const auto* update = dynamic_cast<const UpdateRequired*>(&error)) failure.detail = update->min_supported;
    if (error.refusal == Refusal::no_slots) failure.detail = country;
    return failure;
}

/// A failure that ends the road.
struct RoadFailure {
    Failure failure;
};

}  // namespace

bool AppController::_wait_for_startup_cleanup(const std::stop_token& stop) {
    const auto done = _read([](const Fields& fields) { return fields.startup_cleanup_done; });
    if (!done || done->is_set()) return true;
    controller_log.info("Connect: waiting for startup cleanup to finish first...");
    // Not bounded: a clean-up that went on beside the connect could remove the tunnel and rules being made.
    return done->wait(_clock, FOREVER, stop);
}

void AppController::_emit_slot_allocated(const AllocatedSlot& slot) const {
    _emit(EventKind::slot_allocated, {{"slot_id", slot.slot_id()},
                                      {"country", slot.country()},
                                      {"server_label", slot.server_label()},
                                      {"ip_label", slot.ip_label()}});
}

std::optional<AllocatedSlot> AppController::_allocate(const std::string& country, const std::stop_token& stop) {
    const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
    struct Outcome {
        std::mutex lock;
        bool finished = false;
        bool abandoned = false;
        std::optional<AllocatedSlot> slot;
        std::exception_ptr failure;
        Event done;
    };
    auto outcome = std::make_shared<Outcome>();
    // The request is neither aborted nor awaited by a disconnect: a slot granted after the connect gave up goes back.
    // Counted before the request leaves, so that no disconnect finds the controller at rest in between.
    _change([](Fields& fields) { ++fields.allocations_out; });
    ScopeGuard not_started{[this] { _change([](Fields& fields) { --fields.allocations_out; }); }};
    start_thread("AppController-allocate", [self = shared_from_this(), slots, country, outcome] {
        const ScopeGuard ended{[&] { self->_change([](Fields& fields) { --fields.allocations_out; }); }};
        std::optional<AllocatedSlot> slot;
        std::exception_ptr failure;
        try {
            slot = slots->request_slot(country);
        } catch (...) {
            failure = std::current_exception();
        }
        bool abandoned = false;
        {
            const std::lock_guard lock{outcome->lock};
            outcome->finished = true;
            outcome->slot = slot;
            outcome->failure = failure;
            abandoned = outcome->abandoned;
        }
        outcome->done.set();
        if (abandoned && slot) {
            controller_log.info("Releasing slot {}, granted after its connect gave up", slot->slot_id());
            slots->release(slot->slot_id());
        }
    });
    not_started.dismiss();

    outcome->done.wait(_clock, FOREVER, stop);
    std::optional<AllocatedSlot> slot;
    {
        const std::lock_guard lock{outcome->lock};
        if (!outcome->finished || stop.stop_requested()) {
            outcome->abandoned = true;
            if (!outcome->finished) throw Cancelled{};
        }
        if (outcome->failure) std::rethrow_exception(outcome->failure);
        slot = outcome->slot;
    }
    if (stop.stop_requested()) {
        slots->release(slot->slot_id());
        throw Cancelled{};
    }
    return slot;
}

void AppController::_sweep_before_connect(const ConnectRequest& request, const std::stop_token& stop) {
    try {
        const int stale = _wg.cleanup_orphans(stop);
        if (stale != 0) controller_log.warning("Pre-connect cleanup removed {} stale tunnel(s)", stale);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        controller_log.exception("{}", request.sweep_complaint());
    }
    // Rules that an earlier teardown could not remove would block this line's programs, or others', for good.
    if (_read([](const Fields& fields) { return fields.rules_left; })) _sweep_rules(EventKind::connect_step);
}

void AppController::_connect_road(const ConnectRequest& request, std::stop_token stop) {
    // Cancelled while waiting: the disconnect reports the outcome.
    if (!_wait_for_startup_cleanup(stop)) return;
    const auto operation = _operation_lock.acquire(stop);
    if (!operation) return;

    std::optional<AllocatedSlot> slot;
    try {
        _sweep_before_connect(request, stop);
        ServerEntry server;
        std::string conf_text;
        switch (request.kind) {
            case ConnectRequest::Kind::pool: {
                _emit(EventKind::connect_step, {{"step", "allocating_slot"}, {"country", request.country}});
                try {
                    slot = _allocate(request.country, stop);
                } catch (const SlotManagerError& error) {
                    throw RoadFailure{refusal_of(error, request.country)};
                }
                const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
                slots->hold(*slot);
                _change([&](Fields& fields) { fields.active_slot = slot; });
                _emit_slot_allocated(*slot);
                conf_text = slot->conf_text();
                server = server_of(*slot);
                break;
            }
            case ConnectRequest::Kind::private_ip:
                _change([](Fields& fields) { fields.active_slot.reset(); });
                conf_text = request.conf_text;
                server = {request.region,
                          trim(request.country + " " + request.region),
                          {},
                          derive_socks5_host_from_conf(conf_text)};
                break;
            case ConnectRequest::Kind::file: {
                const auto servers = available_servers();
                const auto found = std::find_if(servers.begin(), servers.end(), [&](const ServerEntry& entry) {
                    return entry.region == request.region;
                });
                if (found == servers.end())
                    throw RoadFailure{{.reason = FailureReason::server_not_found, .detail = request.region}};
                server = *found;
                _emit(
                    EventKind::connect_step,
                    {{"step", "reading_config"}, {"region", request.region}, {"path", path_text(server.config_path)}});
                try {
                    conf_text = read_file(server.config_path);
                } catch (const FileError& error) {
                    throw RoadFailure{{.reason = FailureReason::config_unreadable,
                                       .detail = path_text(server.config_path) + ": " + error.what()}};
                }
                if (!is_utf8(conf_text)) throw std::runtime_error{"the configuration is not valid UTF-8"};
                break;
            }
        }
        // Whatever the request, the main browsers are blocked now, beside the tunnel's install.
        const bool has_apps = _read([](const Fields& fields) { return !fields.active_split_apps.empty(); });
        if (request.mode == TunnelMode::split && has_apps) _start_preblock_thread(stop);
        _bring_up(request, server, conf_text, slot, stop);
    } catch (const Cancelled&) {
        // The disconnect that cancelled this road tears down what it finds; a slot not yet recorded went back above.
        _await_preblock(0s);
    } catch (const RoadFailure& failure) {
        _finish_failed(failure.failure, stop, slot);
    } catch (const std::exception& error) {
        controller_log.exception("{}", request.unexpected_complaint());
        _finish_failed({.reason = FailureReason::unexpected, .detail = error.what()}, stop, slot);
    }
}

void AppController::_bring_up(const ConnectRequest& request, const ServerEntry& server, const std::string& conf_text,
                              const std::optional<AllocatedSlot>& slot, const std::stop_token& stop) {
    const TunnelMode mode = request.mode;
    _emit(EventKind::connect_step, {{"step", "installing_tunnel"}});
    WireGuardConfig config;
    config.region = server.region;
    config.raw_text = conf_text;
    config.mode = mode;
    std::string interface;
    try {
        interface = _wg.connect(config, stop);
    } catch (const WireGuardError& error) {
        throw RoadFailure{{.reason = FailureReason::tunnel_failed, .detail = error.what()}};
    }
    _change([&](Fields& fields) { fields.active_interface = interface; });
    _remember_active_line(conf_text, server.region);

    const bool has_apps = _read([](const Fields& fields) { return !fields.active_split_apps.empty(); });
    if (mode == TunnelMode::split && has_apps) {
        _emit(EventKind::connect_step, {{"step", "configuring_proxifyre"}});
        write_proxifyre_config(_proxifyre_workdir, _read([](const Fields& fields) { return fields.active_split_apps; }),
                               server);
        _start_watchdog(server, interface, stop);
        _emit(EventKind::connect_step, {{"step", "waiting_for_health"}, {"endpoint", server.socks5_endpoint()}});
        if (!_wait_for_socks5_healthy(server.socks5_host, server.socks5_port, 15s, stop)) {
            throw RoadFailure{request.socks5_failure(server.socks5_endpoint())};
        }
    } else if (mode == TunnelMode::split) {
        controller_log.info("Split mode with empty app list — tunnel up, watchdog not started");
    } else {
        controller_log.info("{}", request.full_mode_note());
        _engage_ipv6_kill_full(stop);
    }

    if (slot) {
        const auto slots = _read([](const Fields& fields) { return fields.slot_manager; });
        controller_log.attempt("start_heartbeat raised; continuing", [&] { slots->start_heartbeat(); });
    }

    // A path lost after the health gate is not committed as working: the watchdog has armed, and its restoration
    // brings CONNECTED.
    const auto watchdog = _read([](const Fields& fields) { return fields.watchdog; });
    const ConnectionState end =
        watchdog && !watchdog->path_working() ? ConnectionState::DEGRADED : ConnectionState::CONNECTED;
    if (!_commit(stop, end, server)) throw Cancelled{};

    Json fields = {{"region", server.region}, {"interface", interface}, {"mode", std::string{mode_text(mode)}}};
    if (slot) fields["slot_id"] = slot->slot_id();
    if (request.kind != ConnectRequest::Kind::file) fields["country"] = slot ? slot->country() : request.country;
    _emit(EventKind::connected, std::move(fields));
}

}  // namespace zephyn
