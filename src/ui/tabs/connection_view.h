// The Connection tab and the Private IP tab: the connection type and country pick, the connect button and its
// animation, the status line, the map, the private IPs and their requests, and what the controller's events mean on
// screen.
// Lives as long as the main window, from before the first build: controller events may come before any control
// exists. The tabs are built anew at every build of the window. UI thread, except where said.
#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/desktop/geoip.h"
#include "support/guarded.h"
#include "support/sync.h"
#include "support/thread.h"
#include "ui/dialogs/request_dialog.h"
#include "ui/shell/window_services.h"
#include "ui/tabs/connection_status.h"
#include "ui/tabs/country_choices.h"
#include "ui/widgets/button.h"
#include "ui/widgets/connect_button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/picker.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"
#include "ui/widgets/world_map.h"

class QTimer;
class QWidget;
class QVBoxLayout;

namespace zephyn {

class SubscriptionView;

/// The tunnel adapter's received and sent bytes, or nothing while it has none.
struct TrafficCounters {
    std::int64_t received = 0;
    std::int64_t sent = 0;
};
using ReadTraffic = std::function<std::optional<TrafficCounters>(const std::string& interface_name)>;

// Where the members are:
// - connection_view.cpp: the construction, the Connection tab's controls and what the controller's state shows on
//   them (build_connection_tab, refresh_status, _apply_status, _tick_clock), and the accessors;
// - connection_view_events.cpp: the controller's events, their notices and dialogs, the exit and origin pins
//   (on_controller_event, resolve_origin, _on_connect_failed, _show_…, _set_exit_pin);
// - connection_view_actions.cpp: what the tab starts on the controller, each on a worker (on_button_click,
//   on_connect_click, _start_connect, _do_switch, _do_switch_mode, _connect_private, _do_disconnect, the waits,
//   _snack);
// - connection_view_country_pick.cpp: the country list, its connection types, a pick and its latch, the
//   auto-connect (on_pick, on_connection_type_picked, on_tab_changed, reload_countries, _fill_picker,
//   _apply_pending_country, forget_pending_pick, auto_connect_from_pref);
// - connection_view_privateip.cpp: the Private IP tab and the request dialog (build_privateip_tab,
//   refresh_private_ips, open_request_dialog, _apply_private_ips, _privateip_…);
// - connection_view_motion.cpp: "Zephyn-anim" (start_animation, stop_animation, _animation_loop, _sample_traffic).
class ConnectionView {
public:
    /// `plan` opens the free-quota dialog, refreshes the plan and takes the usage reports.
    ConnectionView(WindowServices& services, SubscriptionView& plan);
    /// Ends the view's waits; the shell keeps the view until its workers have ended.
    ~ConnectionView();
    ConnectionView(const ConnectionView&) = delete;
    ConnectionView& operator=(const ConnectionView&) = delete;

    /// The Connection tab, with `update_banner` at its top.
    QWidget* build_connection_tab(QWidget* update_banner);
    QWidget* build_privateip_tab();
    /// Whether the split list had enabled entries at the last build, which made Split the mode's first position.
    bool default_mode_is_split() const;

    /// Any thread: the controller's one event callback. Never throws.
    void on_controller_event(const ControllerEvent& event);
    /// Any thread: makes the status line, the button, the mode toggle and the tray match the controller.
    /// The snapshot is never taken on the UI thread.
    void refresh_status();

    // Any thread but the UI thread; each blocks on the network and logs its failures.
    void reload_countries();
    void refresh_private_ips();
    void resolve_origin();

    /// Connects to the saved country in the saved mode, once the country list has it. Runs on its own thread;
    /// `stop` (a logout or quit) ends its wait and its connect.
    void auto_connect_from_pref(std::stop_token stop);

    /// The tab bar's selection changed.
    void on_tab_changed(TabIndex tab);

    /// Starts "Zephyn-anim" unless it runs.
    void start_animation();
    /// Any thread: ends "Zephyn-anim", waiting for it at most 1 s.
    void stop_animation();
    bool animation_running() const { return _animation_thread.is_alive(); }

    /// The user logs out: a pick held for later is forgotten.
    void forget_pending_pick();

    // What the tab's controls do; public for the tests, which press the controls themselves where they can.

    /// The connect button's tap: connects when disconnected, else disconnects (cancelling a connect or a switch).
    void on_button_click();
    /// UI thread or the auto-connect's thread. `advisor_shown`: the split-mode advisor has been opened already.
    void on_connect_click(bool advisor_shown = false);
    /// A pick in the country list, by the option's key.
    void on_pick(const std::string& key);
    void on_connection_type_picked(ConnectionType kind);
    /// Opens the request dialog of `kind`; a snack bar instead without a request client.
    void open_request_dialog(RequestKind kind);

    /// Where the adapter's counters come from; the system's adapters unless a test says otherwise. Before
    /// start_animation only.
    void set_traffic_reader(ReadTraffic reader);

    // For the tests: what the tab shows.
    kit::Picker* country_picker() const { return _picker; }
    kit::TextField* search_field() const { return _search; }
    kit::IconButton* search_toggle() const { return _search_toggle; }
    kit::SegmentedButton* connection_type_control() const { return _connection_type; }
    kit::SegmentedButton* mode_control() const { return _mode; }
    kit::IconButton* reload_button() const { return _reload; }
    kit::ConnectButton* connect_button() const { return _button; }
    kit::Label* status_label() const { return _status; }
    kit::Label* download_label() const { return _down; }
    kit::Label* upload_label() const { return _up; }
    kit::WorldMap* world_map() const { return _map; }
    QWidget* privateip_list() const { return _privateip_list; }
    ConnectionType connection_type() const;
    std::optional<std::string> selected_code() const;
    std::optional<std::string> pending_code() const;

private:
    /// What workers and the UI thread share.
    struct Shared {
        ConnectionType connection_type = ConnectionType::general;
        std::optional<std::string> last_selected_code;
        /// The latch: one pick is kept, the newest.
        std::optional<std::string> pending_code;
        bool latch_running = false;
        /// Bumped by every pick and by logout, so that an older latched pick is never applied.
        std::uint64_t pick_generation = 0;  // counts picks, for the log and the tests
        std::vector<CountryChoice> countries;
        bool countries_applied = false;
        std::vector<PrivateIpRecord> private_ips;
        bool split_mode = true;
        ControllerSnapshot last;
        /// The live line's country, as its "connected" or "switched" event named it.
        std::optional<std::string> live_country;
        std::optional<GeoIpResult> origin;
        /// The exit pin and its label, as the last event or the exit's own look-up placed it; what a rebuilt map
        /// shows again.
        std::optional<std::pair<kit::LatLng, std::string>> exit_pin;
        std::optional<Instant> uptime_start;
        std::optional<std::pair<Instant, TrafficCounters>> sample;
        double down_rate = 0;
        double up_rate = 0;
        /// Tripped by a disconnect, so that a connect's or a switch's wait ends at once.
        std::stop_source wait_stop;
    };

    // Building.
    QWidget* _build_controls_row(bool split_mode);
    QWidget* _build_button_block();
    void _build_connection_type_control();
    void _show_search(bool shown);
    void _fill_picker();

    // The pick and its latch.
    void _apply_pending_country();

    // What the tab's clicks start, each on its own worker.
    void _start_connect(const std::string& code, bool split);
    void _do_switch(const std::string& code);
    void _do_switch_mode();
    void _connect_private(const PrivateIpRecord& record);
    void _do_disconnect();
    bool _wait_for_state(std::initializer_list<ConnectionState> until, Duration timeout, std::stop_token stop);
    std::stop_token _new_wait();

    // Notices.
    void _snack(const std::string& text) const;
    void _on_connect_failed(const Failure& failure);
    void _show_device_blocked_dialog();
    void _show_connect_failed_dialog(const std::string& code);
    void _show_split_advisor();

    // What the controller's state shows.
    void _apply_status(const ControllerSnapshot& snapshot);
    void _show_destination(const std::optional<std::string>& code, bool confirm);
    void _set_exit_pin(std::optional<std::pair<kit::LatLng, std::string>> pin);
    void _show_pins();
    void _tick_clock();

    // The private IPs.
    void _apply_private_ips();
    QWidget* _privateip_card(const PrivateIpRecord& record) const;
    QWidget* _privateip_empty_view();

    // "Zephyn-anim".
    void _animation_loop(std::stop_token stop);
    void _sample_traffic(Instant now);

    WindowServices& _services;
    SubscriptionView& _plan;
    Guarded<Shared> _shared;
    /// One connect, switch or mode change of the tab at a time.
    OperationLock _transition;
    /// Tripped when the view goes: its workers stop waiting.
    std::stop_source _life;
    ReadTraffic _read_traffic;
    bool _default_mode_is_split = false;
    /// The mode's first position comes from the split list at the first build; later builds show the user's choice.
    bool _built = false;
    std::stop_source _animation_stop;
    Thread _animation_thread;

    /// The private and residential entries the list shows, by key.
    std::vector<AddressChoice> _address_choices;

    QPointer<QWidget> _tab;
    QPointer<kit::Picker> _picker;
    QPointer<kit::TextField> _search;
    QPointer<kit::IconButton> _search_toggle;
    QPointer<kit::SegmentedButton> _connection_type;
    QPointer<QWidget> _connection_type_holder;
    QPointer<kit::SegmentedButton> _mode;
    QPointer<kit::IconButton> _reload;
    QPointer<kit::ConnectButton> _button;
    QPointer<kit::Label> _status;
    QPointer<kit::Label> _uptime;
    QPointer<kit::Label> _down;
    QPointer<kit::Label> _up;
    QPointer<kit::WorldMap> _map;
    QPointer<QTimer> _clock;
    QPointer<QWidget> _privateip_list;
};

}  // namespace zephyn
