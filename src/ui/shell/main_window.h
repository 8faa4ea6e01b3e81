// The signed-in user's window: the shell around the seven tabs. It owns what the tabs share (the preferences, the
// split list, the plan, the notices and the page updates), the tick, the tray's commands, the update banner, logout,
// the language and quit; the tabs' own state lives in their views, made with the window and kept across its
// rebuilds. One is made per sign-in and lives on after a logout, since its threads may still report. UI thread only,
// except where said.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "support/guarded.h"
#include "ui/shell/tick.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/window_services.h"
#include "ui/tabs/connection_view.h"
#include "ui/tabs/settings_view.h"
#include "ui/tabs/speedtest_view.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/tab_bar.h"

namespace zephyn {

class Page;
class TrayIcon;
class WindowKeeper;

/// The window's seams and places, which the page entry hands over.
struct MainWindowParts {
    const Folders& folders;
    Clock& clock;
    ProcessRunner& runner;
    HttpClient& http;
    std::filesystem::path assets_dir;
};

class MainWindow : public QObject {
    Q_OBJECT
public:
    /// Reads the preferences and sets the language from them, reads the split list, and becomes the controller's one
    /// receiver of events. Builds no control and starts no thread. `on_logout` runs on a worker.
    MainWindow(Page& page, AuthManager& auth, std::shared_ptr<AppController> controller,
               std::function<void()> on_logout, SubscriptionManager* subscription_manager,
               RequestsClient* requests_client, MainWindowParts parts);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    /// Builds the whole window on the page, in the active language, and starts its loaders, loops and timers. Runs
    /// again for every change of language.
    void show();

    // What is on screen, for the tests; null before the first show.
    kit::Tabs* tabs() const { return _tabs; }
    UpdateBanner* update_banner() const { return _banner; }
    Preferences& preferences() { return _prefs; }
    bool tick_running() const { return _tick.running(); }
    /// How many of the window's two loops, the tick and the animation, run.
    int loops_running() const { return int{_tick.running()} + int{_connection.animation_running()}; }

    // The tray's two commands and the title bar's close button; tests call them as the tray would.
    void hide_to_tray();
    void restore_from_tray();
    void quit();
    void on_logout_click();
    void on_language_change(const std::string& lang_code);
    /// Any thread: a connect was refused because this version is older than `min_supported`.
    void show_update_required_dialog(const std::string& min_supported);

private:
    QWidget* _build();
    QWidget* _build_header() const;
    void _start_tray();
    void _start_tray_after_first_frame();
    void _on_close();
    void _check_for_update_async();
    void _open_update_link();
    void _arm_auto_connect();
    void _stop_loops();
    void _leave_page();

    Page& _page;
    std::shared_ptr<AppController> _controller;
    std::function<void()> _on_logout;
    const MainWindowParts _parts;

    Preferences _prefs;
    SplitAppStore _split_apps;
    PlanRecord _plan;
    Notices _notices;
    PageUpdates _updates;
    AnimationUpdates _animation;
    WindowServices _services;

    SubscriptionView _subscription;
    ConnectionView _connection;
    SettingsView _settings;
    SpeedtestView _speedtest;

    Tick _tick;
    /// Null once a logout has left the page.
    WindowKeeper* _keeper;
    TrayIcon* _tray = nullptr;
    QPointer<QWidget> _root;
    QPointer<kit::Tabs> _tabs;
    QPointer<UpdateBanner> _banner;
    /// What the banner's Update button opens, from the last check that found an update.
    Guarded<std::string> _update_url;
    /// Ends a pending auto-connect: a logout, quit or the next show.
    std::stop_source _auto_connect;
    bool _logged_out = false;
    /// The controller's events reach this window while it points here.
    std::shared_ptr<std::atomic<ConnectionView*>> _event_target;
};

}  // namespace zephyn
