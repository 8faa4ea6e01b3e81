// The Connection tab and the Private IP tab: the pool and country pick, the connect button and its animation, the
// status line, the map, the private IPs and their requests, and what the controller's events mean on screen.
// Lives as long as the main window, from before the first build: controller events may come before any control
// exists. The tabs are built anew at every build of the window. UI thread, except where said.
#pragma once

#include <stop_token>

#include "ui/shell/window_services.h"

class QWidget;

namespace zephyn {

class SubscriptionView;

class ConnectionView {
public:
    /// `plan` opens the free-quota dialog, refreshes the plan and takes the usage reports.
    ConnectionView(WindowServices& services, SubscriptionView& plan);
    ConnectionView(const ConnectionView&) = delete;
    ConnectionView& operator=(const ConnectionView&) = delete;

    /// The Connection tab, with `update_banner` at its top.
    QWidget* build_connection_tab(QWidget* update_banner);
    QWidget* build_privateip_tab();
    /// Whether the split list had enabled entries at the last build, which made Split the mode's first position.
    bool default_mode_is_split() const;

    /// Any thread: the controller's one event callback. Never throws.
    void on_controller_event(const ControllerEvent& event);
    /// Any thread: brings the status line, the button, the mode toggle and the tray in line with the controller.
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

    /// The user logs out: a pick held for later is forgotten.
    void forget_pending_pick();

private:
    WindowServices& _services;
    SubscriptionView& _plan;
};

}  // namespace zephyn
