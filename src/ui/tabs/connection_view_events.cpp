// What the controller's events mean on the Connection tab: the notices and dialogs of a failed connect, the exit
// pin, the country list's reload, and the status; and the origin pin.
#include "core/backend/requests_client.h"
#include "i18n/i18n.h"
#include "support/text.h"
#include "ui/dialogs/connect_failed_dialog.h"
#include "ui/dialogs/device_blocked_dialog.h"
#include "ui/dialogs/split_advisor_dialog.h"
#include "ui/shell/countries.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/connection_view.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"
#include "ui/widgets/world_map.h"

namespace zephyn {
namespace {

std::optional<std::string> text_field(const ControllerEvent& event, std::string_view key) {
    const Json& value = event[key];
    if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
    return std::nullopt;
}

/// The events after which the country list's free slots may have changed.
bool reloads_countries(EventKind kind) {
    return kind == EventKind::connected || kind == EventKind::disconnected || kind == EventKind::connect_failed ||
           kind == EventKind::slot_released;
}

}  // namespace

void ConnectionView::on_controller_event(const ControllerEvent& event) {
    try {
        if (event.source == EventSource::controller) {
            switch (event.kind) {
                case EventKind::connect_failed: _on_connect_failed(event.failure.value_or(Failure{})); break;
                case EventKind::switch_failed:
                    _snack(t("CONN_FAILED", {{"reason", text_field(event, "reason").value_or("Unknown error")}}));
                    break;
                case EventKind::connection_failed_closing_apps: _snack(t("CONN_APPS_CLOSED_SECURITY")); break;
                case EventKind::connected:
                case EventKind::switched: {
                    const auto country = text_field(event, "country");
                    // The end of the connect or switch as the window learns of it, which is what its user sees; the
                    // switch's old slot goes back before this, in the middle of it.
                    connection_log.info("Line up on {} ({} mode) after the {}",
                                        text_field(event, "region").value_or("?"),
                                        text_field(event, "mode").value_or("?"),
                                        event.kind == EventKind::connected ? "connect" : "switch");
                    _shared.with([&](Shared& shared) {
                        shared.live_country = country ? std::optional{to_upper(*country)} : std::nullopt;
                    });
                    _services.updates.update([this, country] {
                        _show_destination(country, true);
                        _fill_picker();
                    });
                    break;
                }
                case EventKind::disconnected:
                    _shared.with([](Shared& shared) { shared.live_country.reset(); });
                    _services.updates.update([this] { _show_destination(std::nullopt, false); });
                    break;
                default: break;
            }
            if (reloads_countries(event.kind)) {
                const Thread worker = start_thread("countries", [this] { reload_countries(); });
            }
        }
        refresh_status();
    } catch (const std::exception& error) {
        connection_log.error("Event handler raised; ignoring: {}", error.what());
    }
}

void ConnectionView::_on_connect_failed(const Failure& failure) {
    switch (failure_notice(failure)) {
        case FailureNotice::quota_dialog:
            _plan.show_quota_dialog();
            _plan.refresh_subscription_async();
            break;
        case FailureNotice::device_blocked_dialog:
            _services.updates.update([this] { _show_device_blocked_dialog(); });
            break;
        case FailureNotice::update_required: _services.show_update_required(required_version(failure)); break;
        case FailureNotice::no_subscription: _snack(t("CONN_NO_SUB")); break;
        case FailureNotice::session_conflict: _snack(t("CONN_SESSION_CONFLICT")); break;
        case FailureNotice::split_unavailable: _snack(t("SPLIT_UNAVAILABLE")); break;
        case FailureNotice::failed_dialog: {
            const auto code = selected_code();
            _services.updates.update([this, code] { _show_connect_failed_dialog(code.value_or("")); });
            break;
        }
    }
}

void ConnectionView::_show_device_blocked_dialog() {
    auto* dialog = new DeviceBlockedDialog{_services.notices.window()};
    const DialogTicket ticket = _services.notices.open(*dialog);
    QObject::connect(dialog, &DeviceBlockedDialog::later_requested, dialog, [ticket] { Notices::close_now(ticket); });
    QObject::connect(dialog, &DeviceBlockedDialog::unblock_requested, dialog, [this, ticket] {
        Notices::close_now(ticket);
        const Thread worker = start_thread("unblock", [this] {
            bool sent = false;
            if (_services.requests == nullptr) {
                connection_log.warning("requests_client is None — cannot request unblock");
            } else {
                try {
                    sent = _services.requests->request_unblock();
                } catch (const std::exception&) {
                    connection_log.exception("request_unblock failed");
                }
            }
            _snack(t(sent ? "UNBLOCK_REQUESTED" : "UNBLOCK_FAILED"));
        });
    });
}

void ConnectionView::_show_connect_failed_dialog(const std::string& code) {
    auto* dialog =
        new ConnectFailedDialog{_services.notices.window(), kit::qt(code.empty() ? std::string{} : country_name(code))};
    const DialogTicket ticket = _services.notices.open(*dialog);
    QObject::connect(dialog, &ConnectFailedDialog::close_requested, dialog, [ticket] { Notices::close_now(ticket); });
    QObject::connect(dialog, &ConnectFailedDialog::again_requested, dialog, [this, ticket] {
        Notices::close_now(ticket);
        on_connect_click(true);
    });
    QObject::connect(dialog, &ConnectFailedDialog::other_requested, dialog, [this, ticket] {
        Notices::close_now(ticket);
        if (_picker) {
            _picker->setFocus(Qt::OtherFocusReason);
            _picker->open_list();
        }
    });
}

void ConnectionView::_show_split_advisor() {
    auto* dialog = new SplitAdvisorDialog{_services.notices.window()};
    const DialogTicket ticket = _services.notices.open(*dialog);
    QObject::connect(dialog, &SplitAdvisorDialog::keep_requested, dialog, [this, dialog, ticket] {
        if (dialog->dont_show_again()) _services.prefs.change({{pref::HIDE_SPLIT_MODE_WARNING, true}});
        Notices::close_now(ticket);
    });
    QObject::connect(dialog, &SplitAdvisorDialog::full_requested, dialog, [this, dialog, ticket] {
        if (dialog->dont_show_again()) _services.prefs.change({{pref::HIDE_SPLIT_MODE_WARNING, true}});
        _services.prefs.change({{pref::LAST_MODE, std::string{mode_text(TunnelMode::full)}}});
        _shared.with([](Shared& shared) { shared.split_mode = false; });
        if (_mode) _mode->set_current(1);
        Notices::close_now(ticket);
        const Thread worker = start_thread("switch-mode", [this] { _do_switch_mode(); });
    });
}

void ConnectionView::_show_destination(const std::optional<std::string>& code, bool confirm) {
    if (!code) {
        _set_exit_pin(std::nullopt);
        return;
    }
    // Placed by its country at once; the exit's own look-up then puts it where the exit really is.
    const auto position = main_window::country_position(*code);
    _set_exit_pin(position ? std::optional{std::pair{*position, to_upper(*code)}} : std::nullopt);
    if (!confirm) return;
    const Thread worker = start_thread("geoip-exit", [this] {
        // The snapshot of the line that the event announced: the window's last one may still be of the line before.
        const ControllerSnapshot now = _services.controller->snapshot();
        const std::optional<std::string> proxy = now.mode == TunnelMode::split ? now.socks5_proxy : std::nullopt;
        const auto exit = lookup_ip(_services.runner, proxy);
        if (!exit) return;
        _services.updates.update([this, exit] {
            if (_services.controller->state() != ConnectionState::DISCONNECTED) {
                _set_exit_pin(
                    std::pair{kit::LatLng{exit->latitude, exit->longitude}, exit->country_code + "  " + exit->ip});
            }
        });
    });
}

void ConnectionView::_set_exit_pin(std::optional<std::pair<kit::LatLng, std::string>> pin) {
    _shared.with([&](Shared& shared) { shared.exit_pin = std::move(pin); });
    _show_pins();
}

void ConnectionView::_show_pins() {
    if (!_map) return;
    const auto [origin, exit] = _shared.with([](const Shared& shared) {
        return std::pair{shared.origin, shared.exit_pin};
    });
    if (origin) {
        _map->set_origin(kit::LatLng{origin->latitude, origin->longitude},
                         kit::qt(origin->country_code + "  " + origin->ip));
    }
    if (exit) {
        _map->set_destination(exit->first, kit::qt(exit->second));
    } else {
        _map->set_destination(std::nullopt, {});
    }
}

void ConnectionView::resolve_origin() {
    // A look-up while a full tunnel is up, or being made, would see the exit: the origin stays as first found.
    const ControllerSnapshot snapshot = _services.controller->snapshot();
    if (snapshot.state != ConnectionState::DISCONNECTED && snapshot.mode != TunnelMode::split) return;
    const auto origin = lookup_ip(_services.runner);
    if (!origin) return;
    _shared.with([&](Shared& shared) { shared.origin = origin; });
    _services.updates.update([this] { _show_pins(); });
}

}  // namespace zephyn
