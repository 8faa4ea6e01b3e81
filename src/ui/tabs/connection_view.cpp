// The Connection tab's construction, its controls, and what the controller's state shows on them.
#include "ui/tabs/connection_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "support/log.h"
#include "ui/tabs/connection_log.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/connect_button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/flag.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"
#include "ui/widgets/world_map.h"

namespace zephyn {
namespace {

/// The width of the columns beside the connect button.
constexpr int SIDE_WIDTH = 200;

}  // namespace

ConnectionView::ConnectionView(WindowServices& services, SubscriptionView& plan)
    : _services{services}, _plan{plan}, _transition{services.clock}, _read_traffic{system_traffic_reader()} {}

ConnectionView::~ConnectionView() {
    _life.request_stop();
    _animation_stop.request_stop();
    _shared.with([](Shared& shared) { shared.wait_stop.request_stop(); });
}

bool ConnectionView::default_mode_is_split() const {
    return _default_mode_is_split;
}

ConnectionType ConnectionView::connection_type() const {
    return _shared.with([](const Shared& shared) { return shared.connection_type; });
}

std::optional<std::string> ConnectionView::selected_code() const {
    return _shared.with([](const Shared& shared) { return shared.last_selected_code; });
}

std::optional<std::string> ConnectionView::pending_code() const {
    return _shared.with([](const Shared& shared) { return shared.pending_code; });
}

void ConnectionView::set_traffic_reader(ReadTraffic reader) {
    _read_traffic = std::move(reader);
}

QWidget* ConnectionView::build_connection_tab(QWidget* update_banner) {
    _default_mode_is_split = _services.split_apps.any_enabled();
    if (!std::exchange(_built, true)) {
        _shared.with([&](Shared& shared) { shared.split_mode = _default_mode_is_split; });
    }
    const bool split_mode = _shared.with([](const Shared& shared) { return shared.split_mode; });

    _tab = new QWidget;
    _tab->setAccessibleName(kit::tr_text("TAB_CONNECTION"));
    auto* layout = new QVBoxLayout{_tab};
    layout->setContentsMargins(28, 16, 28, 16);
    layout->setSpacing(0);
    if (update_banner != nullptr) {
        layout->addWidget(update_banner);
        layout->addWidget(kit::spacer(14));
    }
    layout->addWidget(_build_controls_row(split_mode));
    layout->addSpacing(14);
    layout->addWidget(_build_button_block(), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    _status = kit::label({}, {kit::type::body, kit::type::medium, kit::colour::muted});
    _status->setAlignment(Qt::AlignCenter);
    _status->setMinimumHeight(22);
    _status->set_elided(true);
    _status->setAccessibleName(kit::tr_text("CONN_TAP_TO_OPEN"));
    layout->addWidget(_status);
    layout->addSpacing(10);
    _map = new kit::WorldMap{_services.assets_dir};
    _map->setAccessibleName(kit::tr_text("CONN_SELECT_DEST"));
    layout->addWidget(_map, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    _clock = new QTimer{_tab};
    _clock->setInterval(1000);
    QObject::connect(_clock, &QTimer::timeout, _tab, [this] { _tick_clock(); });
    _clock->start();

    // A new plan may unlock a connection type.
    QObject::connect(&_services.plan, &PlanRecord::changed, _tab, [this] { _build_connection_type_control(); });

    _fill_picker();
    _show_pins();
    const auto last = _shared.with([](const Shared& shared) { return shared.last; });
    _apply_status(last);
    refresh_status();
    return _tab;
}

QWidget* ConnectionView::_build_controls_row(bool split_mode) {
    _connection_type_holder = new QWidget;
    auto* holder_layout = new QHBoxLayout{_connection_type_holder};
    holder_layout->setContentsMargins(0, 0, 0, 0);
    _build_connection_type_control();

    // The search takes the connection type's place while it is open, so that the row keeps its room for the list.
    _search = new kit::TextField{kit::tr_text("CONN_COUNTRY"), kit::tr_text("CONN_SEARCH_HINT")};
    _search->setAccessibleName(kit::tr_text("CONN_SEARCH_HINT"));
    _search->setMinimumWidth(220);
    _search->hide();
    QObject::connect(_search, &kit::TextField::text_changed, _search, [this](const QString&) { _fill_picker(); });
    _search_toggle = new kit::IconButton{kit::glyph::search, kit::tr_text("CONN_SEARCH_HINT")};
    QObject::connect(_search_toggle, &QAbstractButton::clicked, _search_toggle,
                     [this] { _show_search(!_search->isVisible()); });
    QObject::connect(_search, &kit::TextField::submitted, _search, [this] {
        if (_picker) {
            _picker->setFocus(Qt::OtherFocusReason);
            _picker->open_list();
        }
    });

    _picker = new kit::Picker{kit::tr_text("CONN_COUNTRY")};
    _picker->set_placeholder(kit::tr_text("CONN_SELECT_DEST"));
    _picker->setMinimumWidth(240);
    _picker->set_list_min_width(420);
    QObject::connect(_picker, &kit::Picker::picked, _picker, [this](int index) {
        const kit::Option* option = index >= 0 && index < static_cast<int>(_picker->options().size())
                                        ? &_picker->options()[static_cast<std::size_t>(index)]
                                        : nullptr;
        if (option != nullptr) on_pick(option->key.toStdString());
    });

    _reload = new kit::IconButton{kit::glyph::refresh, kit::tr_text("CONN_REFRESH_TOOLTIP")};
    QObject::connect(_reload, &QAbstractButton::clicked, _reload,
                     [this] { const Thread worker = start_thread("countries", [this] { reload_countries(); }); });

    _mode = new kit::SegmentedButton{{{kit::tr_text("CONN_MODE_SPLIT")}, {kit::tr_text("CONN_MODE_FULL")}},
                                     kit::tr_text("CONN_MODE")};
    _mode->set_current(split_mode ? 0 : 1);
    QObject::connect(_mode, &kit::SegmentedButton::picked, _mode,
                     [this](int index) { _shared.with([&](Shared& shared) { shared.split_mode = index == 0; }); });

    auto* row = kit::row({_connection_type_holder, _search, _search_toggle, _picker, _reload}, 8);
    static_cast<QHBoxLayout*>(row->layout())->setStretchFactor(_picker, 1);
    return kit::card({row}, kit::Box{.padding = {12, 10, 12, 10}});
}

void ConnectionView::_show_search(bool shown) {
    if (!_search || !_connection_type_holder) return;
    // What goes is hidden before what comes is shown, so that the row never asks for the room of both.
    QWidget* going = shown ? static_cast<QWidget*>(_connection_type_holder) : static_cast<QWidget*>(_search);
    QWidget* coming = shown ? static_cast<QWidget*>(_search) : static_cast<QWidget*>(_connection_type_holder);
    going->hide();
    coming->show();
    _search_toggle->set_glyph(shown ? kit::glyph::close : kit::glyph::search);
    _search_toggle->setAccessibleName(kit::tr_text(shown ? "CONN_CLEAR_TOOLTIP" : "CONN_SEARCH_HINT"));
    kit::set_tooltip(*_search_toggle, _search_toggle->accessibleName());
    if (shown) {
        _search->edit()->setFocus(Qt::OtherFocusReason);
    } else {
        _search->set_text({});
        _fill_picker();
    }
}

QWidget* ConnectionView::_build_button_block() {
    _button = new kit::ConnectButton;
    QObject::connect(_button, &QAbstractButton::clicked, _button, [this] { on_button_click(); });

    const auto figure = [](char16_t glyph, const QString& name, kit::Label*& value, const QColor& colour) {
        value = kit::label(QStringLiteral("—"), {kit::type::title, kit::type::semi_bold, kit::colour::text});
        value->setAccessibleName(name);
        value->setMinimumWidth(110);
        return kit::row({new kit::IconView{glyph, 20, colour}, value}, 8);
    };
    kit::Label* uptime = nullptr;
    kit::Label* down = nullptr;
    kit::Label* up = nullptr;
    auto* figures = kit::column(
        {figure(kit::glyph::schedule, QStringLiteral("Uptime"), uptime, kit::colour::muted), kit::spacer(16),
         figure(kit::glyph::arrow_downward, QStringLiteral("Download"), down, kit::colour::accent), kit::spacer(16),
         figure(kit::glyph::arrow_upward, QStringLiteral("Upload"), up, kit::colour::violet)});
    _uptime = uptime;
    _down = down;
    _up = up;
    // How to connect sits left of the button, what the connection does right of it.
    auto* mode_caption = kit::section_title(kit::tr_text("CONN_MODE"));
    auto* mode = kit::column({mode_caption, _mode}, 2);
    mode->setFixedWidth(SIDE_WIDTH);
    figures->setFixedWidth(SIDE_WIDTH);
    return kit::row({mode, _button, figures}, 28);
}

void ConnectionView::refresh_status() {
    const bool on_ui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
    const auto take = [this] {
        ControllerSnapshot snapshot;
        try {
            snapshot = _services.controller->snapshot();
        } catch (const std::exception& error) {
            connection_log.warning("snapshot raised: {}", error.what());
            return;
        }
        _shared.with([&](Shared& shared) { shared.last = snapshot; });
        _services.updates.update([this, snapshot] { _apply_status(snapshot); });
    };
    if (on_ui_thread) {
        start_thread("status", take);
    } else {
        take();
    }
}

void ConnectionView::_apply_status(const ControllerSnapshot& snapshot) {
    const StatusLine line = status_line(snapshot.state, snapshot.reconnecting);
    const bool up = snapshot.state == ConnectionState::CONNECTED || snapshot.state == ConnectionState::DEGRADED;
    const auto country = _shared.with([&](Shared& shared) {
        if (up && !shared.uptime_start) shared.uptime_start = _services.clock.now();
        if (!up && snapshot.state != ConnectionState::SWITCHING) shared.uptime_start.reset();
        return shared.live_country ? shared.live_country : snapshot_country_code(snapshot);
    });
    const std::string country_text = country ? country_name(*country) : std::string{};

    const std::string tooltip = up ? t("TRAY_TOOLTIP_CONNECTED", {{"country", country_text}}) : t("TRAY_TOOLTIP_IDLE");
    if (_services.show_tray_state) _services.show_tray_state(up, tooltip);

    if (_button) {
        _button->set_look(static_cast<kit::ConnectButton::Look>(line.look));
        const auto code = country ? flag_code(*country) : std::nullopt;
        _button->set_flag(up && code ? kit::flag_image(_services.assets_dir, kit::qt(*code)) : QPixmap{});
        _button->set_center_text(up ? kit::qt(country_text) : QString{});
    }
    if (_status) {
        const std::string text = line.key.empty()     ? std::string{}
                                 : line.names_country ? t(line.key, {{"country", country_text}})
                                                      : t(line.key);
        _status->setText(kit::qt(text));
        _status->setAccessibleName(kit::qt(text));
        const bool warning = snapshot.state == ConnectionState::DEGRADED;
        _status->set_colour(warning                ? kit::colour::amber
                            : line.tap_disconnects ? kit::colour::accent
                                                   : kit::colour::muted);
    }
    if (_mode) {
        _mode->setEnabled(line.mode_changeable);
        if (line.mode_changeable) {
            _shared.with([&](Shared& shared) { _mode->set_current(shared.split_mode ? 0 : 1); });
        }
    }
    if (!up && snapshot.state != ConnectionState::SWITCHING) _show_destination(std::nullopt, false);
    _tick_clock();
}

void ConnectionView::_tick_clock() {
    if (!_tab || !_tab->isVisible()) return;
    const auto [start, down, up] = _shared.with([](const Shared& shared) {
        return std::tuple{shared.uptime_start, shared.down_rate, shared.up_rate};
    });
    if (_uptime) {
        _uptime->setText(
            start ? kit::qt(format_uptime(
                        std::chrono::duration_cast<std::chrono::seconds>(_services.clock.now() - *start).count()))
                  : QStringLiteral("—"));
    }
    if (_down) _down->setText(start ? kit::qt(format_rate(down)) : QStringLiteral("—"));
    if (_up) _up->setText(start ? kit::qt(format_rate(up)) : QStringLiteral("—"));
}

}  // namespace zephyn
