// The country list of the Connection tab: its connection types and their locks, its entries for each type, the
// search, and what a pick does: connect, switch, nothing, or hold the pick until the connection is stable.
#include <QHBoxLayout>

#include "i18n/i18n.h"
#include "ui/shell/constants.h"
#include "ui/shell/countries.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/connection_view.h"
#include "ui/widgets/field.h"
#include "ui/widgets/flag.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

constexpr const char* REQUEST_KEY = "__request__";
constexpr std::array<ConnectionType, 3> CONNECTION_TYPES{ConnectionType::general, ConnectionType::residential,
                                                         ConnectionType::private_ip};
constexpr Duration LATCH_INTERVAL = 300ms;

bool is_up(ConnectionState state) {
    return state == ConnectionState::CONNECTED || state == ConnectionState::DEGRADED;
}

QColor colour_named(const std::string& name) {
    return QColor{kit::qt(name)};
}

}  // namespace

void ConnectionView::_build_connection_type_control() {
    if (!_connection_type_holder) return;
    const auto plan = _services.plan.get();
    const auto [kind, ips] = _shared.with([](const Shared& shared) {
        return std::pair{shared.connection_type, shared.private_ips};
    });
    std::vector<kit::SegmentedButton::Segment> segments;
    for (const ConnectionType each : CONNECTION_TYPES) {
        const char* key = each == ConnectionType::general       ? "CONN_POOL_GENERAL"
                          : each == ConnectionType::residential ? "CONN_POOL_RESIDENTIAL"
                                                                : "CONN_POOL_PRIVATE";
        segments.push_back(
            {kit::tr_text(key), connection_type_unlocked(each, plan, ips) ? char16_t{0} : kit::glyph::lock});
    }
    auto* control = new kit::SegmentedButton{segments, kit::tr_text("CONN_POOL_KIND")};
    control->setMinimumWidth(control->sizeHint().width());
    ConnectionType shown = kind;
    const bool relock = !connection_type_unlocked(kind, plan, ips);
    if (relock) {
        shown = ConnectionType::general;
        _shared.with([](Shared& shared) { shared.connection_type = ConnectionType::general; });
    }
    control->set_current(static_cast<int>(std::ranges::find(CONNECTION_TYPES, shown) - CONNECTION_TYPES.begin()));
    QObject::connect(control, &kit::SegmentedButton::picked, control, [this](int index) {
        on_connection_type_picked(CONNECTION_TYPES.at(static_cast<std::size_t>(index)));
    });
    // The new control stands where the old one did, in the row and in the Tab order, and keeps its focus.
    const bool had_focus = _connection_type && _connection_type->hasFocus();
    const bool ringed = _connection_type && kit::shows_focus_ring(*_connection_type);
    if (_connection_type) {
        _connection_type->hide();
        _connection_type->deleteLater();
    }
    _connection_type = control;
    _connection_type_holder->layout()->addWidget(control);
    // Shown now, not when the layout gets to it, so that a Tab pressed meanwhile does not pass it by.
    control->show();
    kit::take_tab_place(*_connection_type_holder, *control);
    if (had_focus) control->setFocus(ringed ? Qt::TabFocusReason : Qt::OtherFocusReason);
    if (relock && kind != ConnectionType::general) _fill_picker();
}

void ConnectionView::on_connection_type_picked(ConnectionType kind) {
    const auto plan = _services.plan.get();
    const auto ips = _shared.with([](const Shared& shared) { return shared.private_ips; });
    if (!connection_type_unlocked(kind, plan, ips)) {
        // A locked type leads to where it is bought.
        if (_connection_type)
            _connection_type->set_current(
                static_cast<int>(std::ranges::find(CONNECTION_TYPES, connection_type()) - CONNECTION_TYPES.begin()));
        _services.select_tab(TabIndex::addons);
        return;
    }
    _shared.with([&](Shared& shared) { shared.connection_type = kind; });
    if (_connection_type)
        _connection_type->set_current(
            static_cast<int>(std::ranges::find(CONNECTION_TYPES, kind) - CONNECTION_TYPES.begin()));
    _fill_picker();
    if (kind == ConnectionType::general) {
        const Thread worker = start_thread("countries", [this] { reload_countries(); });
    }
}

void ConnectionView::_fill_picker() {
    if (!_picker) return;
    const auto [kind, countries, applied, selected, last, live] = _shared.with([](const Shared& shared) {
        return std::tuple{shared.connection_type,    shared.countries, shared.countries_applied,
                          shared.last_selected_code, shared.last,      shared.live_country};
    });
    const QString query = _search ? _search->text() : QString{};
    std::vector<kit::Option> options;
    _address_choices.clear();
    if (kind == ConnectionType::general) {
        // During a switch the old line still carries the traffic until the new one is verified.
        const bool on_a_line = is_up(last.state) || last.state == ConnectionState::SWITCHING;
        const std::optional<std::string> connected_code =
            on_a_line ? (live ? live : snapshot_country_code(last)) : std::nullopt;
        for (const CountryChoice& choice : countries) {
            if (!matches_search(choice.name, query.toStdString())) continue;
            kit::Option option;
            option.key = kit::qt(choice.code);
            option.text = kit::qt(choice.name);
            option.flag = kit::flag_image(_services.assets_dir, kit::qt(*flag_code(choice.code)));
            option.flag_marked = connected_code == choice.code;
            if (option.flag_marked) option.badge = kit::tr_text("CONN_BADGE_CONNECTED");
            option.load = choice.load;
            option.load_colour = colour_named(load_colour_name(choice.load));
            options.push_back(std::move(option));
        }
        if (!applied) {
            options.push_back({.key = QStringLiteral("__loading__"),
                               .text = kit::tr_text("CONN_LOADING_COUNTRIES"),
                               .enabled = false});
        }
        options.push_back({.key = REQUEST_KEY, .text = kit::qt(main_window::request_country_sentinel())});
    } else {
        _address_choices = kind == ConnectionType::private_ip
                               ? private_choices(_shared.with([](const Shared& shared) { return shared.private_ips; }))
                               : residential_choices();
        for (const AddressChoice& choice : _address_choices) {
            if (!matches_search(choice.text, query.toStdString())) continue;
            const auto code = flag_code(choice.code);
            options.push_back({.key = kit::qt(choice.key),
                               .text = kit::qt(choice.name),
                               .flag = kit::flag_image(_services.assets_dir, code ? kit::qt(*code) : QString{}),
                               .detail = kit::qt(choice.address)});
        }
        if (kind == ConnectionType::private_ip && _address_choices.empty()) {
            options.push_back(
                {.key = QStringLiteral("__none__"), .text = QStringLiteral("Sem IP privado ativo"), .enabled = false});
        }
    }
    const int previous = _picker->current();
    const QString previous_key = previous >= 0 ? _picker->options()[static_cast<std::size_t>(previous)].key : QString{};
    _picker->set_options(std::move(options));
    _reload->setVisible(kind == ConnectionType::general);
    if (kind == ConnectionType::general) {
        if (selected) _picker->set_current_key(kit::qt(*selected));
    } else if (kind == ConnectionType::private_ip && _address_choices.size() == 1) {
        _picker->set_current_key(kit::qt(_address_choices.front().key));
    } else if (kind == ConnectionType::private_ip && !previous_key.isEmpty()) {
        _picker->set_current_key(previous_key);
    } else {
        _picker->set_current(-1);
    }
}

void ConnectionView::reload_countries() {
    std::vector<CountryAvailability> rows;
    try {
        rows = _services.controller->available_countries();
    } catch (const std::exception& error) {
        connection_log.warning("available_countries raised; treating as []: {}", error.what());
    }
    auto choices = country_choices(rows, [](const std::string& code) { return country_name(code); });
    _services.updates.update([this, choices = std::move(choices)]() mutable {
        // The general pool's list: an empty answer keeps what was shown, and the list only ever holds countries.
        _shared.with([&](Shared& shared) {
            if (!choices.empty() || !shared.countries_applied) shared.countries = std::move(choices);
            shared.countries_applied = true;
        });
        if (connection_type() == ConnectionType::general) _fill_picker();
    });
}

void ConnectionView::on_tab_changed(TabIndex tab) {
    if (tab == TabIndex::connection) _build_connection_type_control();
}

void ConnectionView::on_pick(const std::string& key) {
    connection_log.info("_on_country_change: value={}", key);
    const ConnectionType kind = connection_type();
    if (kind == ConnectionType::private_ip) {
        const auto found = std::ranges::find(_address_choices, key, &AddressChoice::key);
        if (found != _address_choices.end() && found->record && found->record->id) _connect_private(*found->record);
        return;
    }
    if (kind == ConnectionType::residential) {
        _snack(std::string{main_window::RESIDENTIAL_SOON});
        return;
    }
    if (key == REQUEST_KEY) {
        connection_log.info("Dropdown sentinel '+ request country' picked");
        const auto selected = selected_code();
        if (!selected || !_picker->set_current_key(kit::qt(*selected))) _picker->set_current(-1);
        open_request_dialog(RequestKind::country);
        return;
    }
    const auto countries = _shared.with([](const Shared& shared) { return shared.countries; });
    const auto found = std::ranges::find(countries, key, &CountryChoice::code);
    if (found == countries.end()) return;
    const std::string code = found->code;
    const std::string display = found->name;

    const ConnectionState state = _services.controller->state();
    const auto current = _shared.with([&](Shared& shared) {
        shared.last_selected_code = code;
        ++shared.pick_generation;
        // A newer pick replaces one held for later, whatever happens to this one.
        shared.pending_code.reset();
        return shared.live_country;
    });
    _services.prefs.set(pref::LAST_COUNTRY, code);
    _services.prefs.save();
    connection_log.info("_on_country_change: dispatch state={} current={} target={}", state_value(state),
                        current.value_or("None"), code);

    if (is_up(state) && current && *current != code) {
        connection_log.info("Country changed to {} while connected to {}; switching", code, *current);
        _snack(t("CONN_SWITCHING_TO", {{"country", display}}));
        const Thread worker = start_thread("switch", [this, code] { _do_switch(code); });
    } else if (state == ConnectionState::DISCONNECTED) {
        connection_log.info("Country changed to {} while disconnected; connecting", code);
        _snack(t("CONN_CONNECTING_TO", {{"country", display}}));
        on_connect_click();
    } else if (is_up(state) && current == code) {
        connection_log.info("Same country {} picked; nothing to do", code);
    } else {
        connection_log.info(
            "Country picked during transition (state={}) — latched target={} to apply when connection settles",
            state_value(state), code);
        const bool start = _shared.with([&](Shared& shared) {
            shared.pending_code = code;
            return !std::exchange(shared.latch_running, true);
        });
        if (start) {
            const Thread latch = start_thread("latch", [this] { _apply_pending_country(); });
        }
    }
}

void ConnectionView::_apply_pending_country() {
    // It looks until the line settles, however long a connect or a switch takes, and it ends in the same step that
    // finds nothing held: a pick made after that step starts a latch of its own.
    const std::stop_token stop = _life.get_token();
    while (_services.clock.sleep(LATCH_INTERVAL, stop)) {
        const ConnectionState state = _services.controller->state();
        const bool settled = is_up(state) || state == ConnectionState::DISCONNECTED;
        std::optional<std::string> code;
        std::optional<std::string> current;
        const bool ended = _shared.with([&](Shared& shared) {
            if (!shared.pending_code) {
                shared.latch_running = false;
                return true;
            }
            if (!settled) return false;
            code = std::exchange(shared.pending_code, std::nullopt);
            current = shared.live_country;
            shared.latch_running = false;
            return true;
        });
        if (!ended) continue;
        if (!code || (state != ConnectionState::DISCONNECTED && current == code)) return;
        _shared.with([&](Shared& shared) { shared.last_selected_code = code; });
        connection_log.info("Applying latched country target={} (state={} current={})", *code, state_value(state),
                            current.value_or("None"));
        if (is_up(state) && current) {
            const Thread worker = start_thread("switch", [this, target = *code] { _do_switch(target); });
        } else {
            _services.updates.update([this] { on_connect_click(); });
        }
        return;
    }
    _shared.with([](Shared& shared) { shared.latch_running = false; });
}

void ConnectionView::forget_pending_pick() {
    _shared.with([](Shared& shared) {
        shared.pending_code.reset();
        ++shared.pick_generation;
    });
}

void ConnectionView::auto_connect_from_pref(std::stop_token stop) {
    const std::string code = _services.prefs.last_country();
    if (code.empty()) return;
    const auto listed = [&] {
        return _shared.with([&](const Shared& shared) {
            return std::ranges::any_of(shared.countries, [&](const CountryChoice& c) { return c.code == code; });
        });
    };
    const Instant deadline = _services.clock.now() + 5s;
    while (!listed()) {
        if (_services.clock.now() >= deadline || !_services.clock.sleep(200ms, stop)) {
            connection_log.info("Auto-connect: {} not in the country list; giving up", code);
            return;
        }
    }
    const bool split = _services.prefs.last_mode() == TunnelMode::split;
    _shared.with([&](Shared& shared) {
        shared.last_selected_code = code;
        shared.split_mode = split;
    });
    _services.updates.update([this, code, split] {
        if (_picker) _picker->set_current_key(kit::qt(code));
        if (_mode) _mode->set_current(split ? 0 : 1);
        // The connect's own checks come first: a connect that they refuse shows no advisor.
        on_connect_click();
    });
}

}  // namespace zephyn
