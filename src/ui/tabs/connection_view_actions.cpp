// What the Connection tab starts: a connect to a pool country or a private IP, a server switch, a change of mode,
// and the disconnect. Each long step runs on a worker of its own; one transition of the tab runs at a time, and a
// disconnect ends their waits at once.
#include "core/backend/requests_client.h"
#include "i18n/i18n.h"
#include "support/text.h"
#include "ui/shell/countries.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/connection_view.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

constexpr Duration CONNECT_WAIT = 25s;
constexpr Duration SWITCH_WAIT = 30s;
constexpr Duration DISCONNECT_WAIT = 15s;
constexpr Duration STATE_POLL = 50ms;

}  // namespace

void ConnectionView::_snack(const std::string& text) const {
    _services.notices.address().snack(text);
}

std::stop_token ConnectionView::_new_wait() {
    return _shared.with([](Shared& shared) {
        if (shared.wait_stop.stop_requested()) shared.wait_stop = {};
        return shared.wait_stop.get_token();
    });
}

bool ConnectionView::_wait_for_state(std::initializer_list<ConnectionState> until, Duration timeout,
                                     std::stop_token stop) {
    const Instant deadline = _services.clock.now() + timeout;
    const std::stop_token life = _life.get_token();
    while (true) {
        const ConnectionState state = _services.controller->state();
        if (std::ranges::find(until, state) != until.end()) return true;
        if (stop.stop_requested() || life.stop_requested() || _services.clock.now() >= deadline) return false;
        _services.clock.sleep(std::min(STATE_POLL, deadline - _services.clock.now()), stop);
    }
}

void ConnectionView::on_button_click() {
    const ConnectionState state = _services.controller->state();
    const StatusLine line = status_line(state, false);
    if (state == ConnectionState::DISCONNECTING) return;
    if (line.tap_disconnects) {
        _do_disconnect();
    } else {
        on_connect_click();
    }
}

void ConnectionView::on_connect_click(bool advisor_shown) {
    const ConnectionType kind = connection_type();
    if (kind == ConnectionType::private_ip) {
        const kit::Option* option = _picker ? _picker->current_option() : nullptr;
        const auto found = option != nullptr
                               ? std::ranges::find(_address_choices, option->key.toStdString(), &AddressChoice::key)
                               : _address_choices.end();
        if (found == _address_choices.end() || !found->record) {
            _snack("Escolhe o teu IP privado primeiro.");
            return;
        }
        _connect_private(*found->record);
        return;
    }
    if (kind == ConnectionType::residential) {
        _snack(std::string{main_window::RESIDENTIAL_SOON});
        return;
    }
    const auto [code, split] = _shared.with([](const Shared& shared) {
        return std::pair{shared.last_selected_code, shared.split_mode};
    });
    if (!code) {
        _snack(t("CONN_PICK_COUNTRY_FIRST"));
        return;
    }
    if (split && !_services.split_apps.any_enabled()) {
        _snack(t("CONN_SPLIT_EMPTY_WARN"));
        return;
    }
    if (split && !advisor_shown && !_services.prefs.hide_split_mode_warning()) _show_split_advisor();
    _services.prefs.change({{pref::LAST_COUNTRY, *code},
                            {pref::LAST_MODE, std::string{mode_text(split ? TunnelMode::split : TunnelMode::full)}}});
    _start_connect(*code, split);
}

void ConnectionView::_start_connect(const std::string& code, bool split) {
    _services.play_sfx("connect.wav");
    if (_status) _status->setText(kit::tr_text("CONN_OPENING"));
    const std::stop_token wait = _new_wait();
    const Thread worker = start_thread("connect", [this, code, split, wait] {
        auto guard = _transition.acquire({}, Duration::zero());
        if (!guard) {
            connection_log.info("_do_connect: transition already in progress; ignoring");
            return;
        }
        const auto apps = _services.split_apps.enabled_paths();
        _services.controller->connect_via_pool(code, split ? std::optional{apps} : std::nullopt,
                                               split ? TunnelMode::split : TunnelMode::full);
        refresh_status();
        const bool settled = _wait_for_state(
            {ConnectionState::CONNECTED, ConnectionState::DEGRADED, ConnectionState::DISCONNECTED}, CONNECT_WAIT, wait);
        if (!settled && !wait.stop_requested() && !_life.stop_requested()) {
            _snack(t("CONN_FAILED", {{"reason", t("CONN_FAILED_UNREACHABLE")}}));
        }
        refresh_status();
    });
}

void ConnectionView::_do_switch(const std::string& code) {
    auto guard = _transition.acquire({}, Duration::zero());
    if (!guard) {
        connection_log.info("_do_switch: transition already in progress; ignoring");
        return;
    }
    if (_services.prefs.last_mode() == TunnelMode::split && !_services.split_apps.any_enabled()) {
        _snack(t("CONN_SPLIT_EMPTY_WARN"));
        return;
    }
    const std::stop_token wait = _new_wait();
    _services.play_sfx("connect.wav");
    _services.controller->switch_via_pool(code, _services.split_apps.enabled_paths());
    refresh_status();
    _wait_for_state({ConnectionState::CONNECTED, ConnectionState::DEGRADED, ConnectionState::DISCONNECTED}, SWITCH_WAIT,
                    wait);
    refresh_status();
}

void ConnectionView::_do_switch_mode() {
    // The user asked for full mode while a split connect may run: it is ended, and the same country is connected
    // in full mode. This change waits for the tab's transition rather than being dropped.
    const auto code = selected_code();
    _shared.with([](Shared& shared) { shared.wait_stop.request_stop(); });
    _services.controller->disconnect();
    auto guard = _transition.acquire(_life.get_token());
    if (!guard) return;
    if (!_wait_for_state({ConnectionState::DISCONNECTED}, DISCONNECT_WAIT, _life.get_token())) return;
    if (!code || connection_type() != ConnectionType::general) return;
    const std::stop_token wait = _new_wait();
    _services.play_sfx("connect.wav");
    _services.controller->connect_via_pool(*code, std::nullopt, TunnelMode::full);
    refresh_status();
    _wait_for_state({ConnectionState::CONNECTED, ConnectionState::DEGRADED, ConnectionState::DISCONNECTED},
                    CONNECT_WAIT, wait);
    refresh_status();
}

void ConnectionView::_connect_private(const PrivateIpRecord& record) {
    const bool split = _shared.with([](const Shared& shared) { return shared.split_mode; });
    const std::stop_token wait = _new_wait();
    const Thread worker = start_thread("private-connect", [this, record, split, wait] {
        auto guard = _transition.acquire({}, Duration::zero());
        if (!guard) {
            connection_log.info("_connect_private: transition in progress; ignoring");
            return;
        }
        if (split && !_services.split_apps.any_enabled()) {
            _snack(t("CONN_SPLIT_EMPTY_WARN"));
            return;
        }
        const auto conf =
            _services.requests != nullptr ? _services.requests->get_private_ip_conf(*record.id) : std::nullopt;
        if (!conf) {
            _snack("Não foi possível obter o teu IP privado.");
            return;
        }
        _services.play_sfx("connect.wav");
        const auto apps = _services.split_apps.enabled_paths();
        _services.controller->connect_with_conf(*conf, split ? TunnelMode::split : TunnelMode::full,
                                                to_upper(record.country.value_or("")), "Private IP",
                                                split ? std::optional{apps} : std::nullopt);
        refresh_status();
        _wait_for_state({ConnectionState::CONNECTED, ConnectionState::DEGRADED, ConnectionState::DISCONNECTED},
                        CONNECT_WAIT, wait);
        refresh_status();
    });
}

void ConnectionView::_do_disconnect() {
    // A connect's or a switch's wait ends now, and frees the transition for what comes next.
    _shared.with([](Shared& shared) { shared.wait_stop.request_stop(); });
    _services.play_sfx("disconnect.wav");
    if (_status) _status->setText(kit::tr_text("CONN_CLOSING"));
    _services.controller->disconnect();
    refresh_status();
}

}  // namespace zephyn
