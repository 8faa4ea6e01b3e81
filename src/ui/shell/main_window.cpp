#include "ui/shell/main_window.h"

#include <QBoxLayout>
#include <QTimer>
#include <array>

#include "config/settings.h"
#include "core/connection/logout.h"
#include "i18n/i18n.h"
#include "platform/free_memory.h"
#include "support/files.h"
#include "support/log.h"
#include "ui/shell/links_sounds.h"
#include "ui/shell/page.h"
#include "ui/shell/quit.h"
#include "ui/shell/update_banner.h"
#include "ui/shell/window_geometry.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/tab_bar.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

constexpr auto AUTO_CONNECT_DELAY = 1500ms;
constexpr auto LOGOUT_DELAY = 500ms;
constexpr auto DESTROY_DELAY = 50ms;
constexpr auto TRAY_LATEST = 1s;  // for a window that is not painted
constexpr int HEADER_HEIGHT = 78;
constexpr int HEADER_LOGO_HEIGHT = 56;

struct TabEntry {
    const char* label_key;
    TabIndex index;
};

// Every tab scrolls its content where it is taller than the tab, as it is on a screen shorter than the window.
constexpr std::array<TabEntry, tab_position(TabIndex::count)> TABS{{
    {"TAB_CONNECTION", TabIndex::connection},
    {"TAB_SPEEDTEST", TabIndex::speedtest},
    {"TAB_ADDONS", TabIndex::addons},
    {"TAB_SUBSCRIPTION", TabIndex::subscription},
    {"TAB_PRIVATEIP", TabIndex::privateip},
    {"TAB_SETTINGS", TabIndex::settings},
    {"TAB_ABOUT", TabIndex::about},
}};

// The tab bar shows TABS in their order, and a tab is found by its TabIndex: the two agree, and every tab has its
// label.
constexpr bool tabs_in_their_order() {
    for (std::size_t position = 0; position < TABS.size(); ++position) {
        const TabEntry& entry = TABS.at(position);
        if (entry.label_key == nullptr || tab_position(entry.index) != static_cast<int>(position)) return false;
    }
    return true;
}
static_assert(tabs_in_their_order(), "TABS lists every TabIndex, each once, in the order of TabIndex");

}  // namespace

MainWindow::MainWindow(Page& page, AuthManager& auth, std::shared_ptr<AppController> controller,
                       std::function<void()> on_logout, SubscriptionManager* subscription_manager,
                       RequestsClient* requests_client, MainWindowParts parts)
    : QObject{&page},
      _page{page},
      _controller{std::move(controller)},
      _on_logout{std::move(on_logout)},
      _parts{std::move(parts)},
      _prefs{Preferences::path_in(_parts.folders)},
      _split_apps{SplitAppStore::path_in(_parts.folders)},
      _notices{page},
      _updates{page, [&page] { page.update(); }},
      _animation{page, [&page](const std::vector<AnimationUpdates::Key>&) { page.update(); }},
      _services{
          .folders = _parts.folders,
          .clock = _parts.clock,
          .runner = _parts.runner,
          .http = _parts.http,
          .assets_dir = _parts.assets_dir,
          .auth = auth,
          .controller = _controller,
          .subscriptions = subscription_manager,
          .requests = requests_client,
          .prefs = _prefs,
          .split_apps = _split_apps,
          .plan = _plan,
          .notices = _notices,
          .updates = _updates.address(),
          .animation = _animation.address(),
          .select_tab =
              [this](TabIndex tab) {
                  if (_tabs) _tabs->set_current(tab_position(tab));
              },
          .logout = [this] { on_logout_click(); },
          .change_language = [this](const std::string& language) { on_language_change(language); },
          .show_tray_state =
              [this](bool connected, const std::string& tooltip) {
                  if (_tray == nullptr) return;
                  _tray->set_state(connected);
                  _tray->update_tooltip(kit::qt(tooltip));
              },
          .show_update_required = [this](const std::string& min) { show_update_required_dialog(min); },
          .play_sfx = [](std::string_view sound) { play_sfx(sound); },
          .open_url = [](const std::string& url) { open_url(url); },
      },
      _subscription{_services},
      _connection{_services, _subscription},
      _settings{_services},
      _speedtest{_services},
      _tick{_controller, _parts.clock},
      _keeper{new WindowKeeper{page, _parts.clock}},
      _event_target{std::make_shared<std::atomic<ConnectionView*>>(&_connection)} {
    set_language(_prefs.language());
    _controller->set_event_callback([target = _event_target](const ControllerEvent& event) {
        if (ConnectionView* view = target->load()) view->on_controller_event(event);
    });
}

MainWindow::~MainWindow() {
    _event_target->store(nullptr);
    _auto_connect.request_stop();
    _tick.stop();
    _connection.stop_animation();
    delete _keeper;
}

void MainWindow::show() {
    // Once a logout has left the page, it is another screen's.
    if (_keeper == nullptr) return;
    _page.setWindowTitle(kit::qt(APP_NAME));
    _root = _build();
    _page.set_content(_root);
    _connection.refresh_status();
    if (_connection.default_mode_is_split()) {
        _notices.snacks().show(
            QStringLiteral("Split mode is on — you have apps configured. Switch to Full for a whole-device VPN."));
    }
    start_thread("load-countries", [this] { _connection.reload_countries(); });
    start_thread("load-private-ips", [this] { _connection.refresh_private_ips(); });
    start_thread("resolve-origin", [this] { _connection.resolve_origin(); });
    _tick.start();
    _connection.start_animation();
    start_thread("update-check", [this] { _check_for_update_async(); });
    start_thread("autostart-reconcile", [this] { _settings.reconcile_autostart(); });
    _arm_auto_connect();
    _keeper->set_on_close([this] { _on_close(); });
    _start_tray_after_first_frame();
    _keeper->arm();
}

QWidget* MainWindow::_build() {
    auto* tabs = new kit::Tabs{kit::tr_text("TAB_CONNECTION")};
    // The Connection tab shows first; each other tab is built when it is first chosen.
    const auto page_of = [this](TabIndex index) -> std::function<QWidget*()> {
        switch (index) {
            case TabIndex::connection:
            case TabIndex::count: break;
            case TabIndex::speedtest: return [this] { return _speedtest.build_speedtest_tab(); };
            case TabIndex::addons: return [this] { return _settings.build_addons_tab(); };
            case TabIndex::subscription: return [this] { return _subscription.build_subscription_tab(); };
            case TabIndex::privateip: return [this] { return _connection.build_privateip_tab(); };
            case TabIndex::settings:
                return [this] {
                    return _settings.build_settings_tab(_subscription.build_quota_card(),
                                                        _subscription.build_account_card());
                };
            case TabIndex::about: return [this] { return _settings.build_about_tab(); };
        }
        return {};
    };
    for (const TabEntry& entry : TABS) {
        if (entry.index == TabIndex::connection) {
            _banner = new UpdateBanner;
            connect(_banner, &UpdateBanner::update_requested, this, &MainWindow::_open_update_link);
            tabs->add(kit::tr_text(entry.label_key), _connection.build_connection_tab(_banner), true);
        } else {
            tabs->add_lazy(kit::tr_text(entry.label_key), page_of(entry.index), true);
        }
    }
    // The plan decides which connection types the Connection tab unlocks, whether or not a plan's tab is built.
    _subscription.refresh_subscription_async();
    tabs->setAccessibleName(kit::qt(APP_NAME));
    connect(tabs, &kit::Tabs::changed, this, [this](int index) {
        if (const std::optional<TabIndex> tab = tab_at(index)) _connection.on_tab_changed(*tab);
    });
    _tabs = tabs;

    auto* root = new QWidget;
    auto* layout = new QVBoxLayout{root};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_header());
    layout->addWidget(tabs, 1);
    return root;
}

QWidget* MainWindow::_build_header() const {
    auto* header = new QWidget;
    header->setFixedHeight(HEADER_HEIGHT);
    auto* layout = new QHBoxLayout{header};
    layout->setContentsMargins(20, 10, 20, 10);
    layout->addWidget(new kit::Logo{_parts.assets_dir, HEADER_LOGO_HEIGHT}, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return header;
}

// Tray, hiding and quit.

namespace {

// Runs `start` once, on the turn of the event loop after the first paint of `window` has reached the screen, or
// after `longest` for a window that is not painted (hidden, or covered on a desktop that does not paint it); never
// once `owner` is gone.
class AfterFirstFrame final : public QObject {
public:
    AfterFirstFrame(QObject& owner, QWidget& window, std::chrono::milliseconds longest, std::function<void()> start)
        : QObject{&owner}, _start{std::move(start)} {
        window.installEventFilter(this);
        QTimer::singleShot(longest, this, [this] { _run(); });
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { _run(); });
        return false;
    }

private:
    void _run() {
        if (!_start) return;
        const auto start = std::exchange(_start, nullptr);
        deleteLater();
        start();
    }

    std::function<void()> _start;
};

}  // namespace

void MainWindow::_start_tray_after_first_frame() {
    // The icon's window and its picture show nothing of the first frame, so they come after it.
    new AfterFirstFrame{*this, _page, TRAY_LATEST, [this] {
                            if (_keeper != nullptr) _start_tray();
                            // The first frame's drawing (the map's land above all) is done, and what it left free
                            // would otherwise stay resident for the life of the window.
                            platform::release_free_memory();
                        }};
}

void MainWindow::_start_tray() {
    if (_tray != nullptr) return;
    const fs::path icon = _parts.assets_dir / "icons" / "zephyn.ico";
    if (!file_exists(icon)) {
        logger.warning("tray: icon not found at {}; skipping", path_text(icon));
        return;
    }
    // One icon per process: a window after a logout takes over the commands of the one before.
    TrayIcon& tray = TrayIcon::process_icon(icon);
    disconnect(&tray, &TrayIcon::open_requested, nullptr, nullptr);
    disconnect(&tray, &TrayIcon::quit_requested, nullptr, nullptr);
    connect(&tray, &TrayIcon::open_requested, this, &MainWindow::restore_from_tray);
    connect(&tray, &TrayIcon::quit_requested, this, &MainWindow::quit);
    tray.start();
    tray.retranslate();
    _tray = &tray;
}

void MainWindow::_on_close() {
    if (quit::begun()) return;
    // Without an icon to come back by, or while the user's session ends (which a hidden window would hold up), closing
    // the window ends the program.
    if (_tray == nullptr || !_tray->can_hold_window()) {
        quit();
        return;
    }
    hide_to_tray();
}

void MainWindow::hide_to_tray() {
    _page.hide();
    if (_prefs.tray_balloon_shown()) return;
    const bool shown =
        _tray != nullptr && _tray->show_balloon(kit::tr_text("TRAY_BALLOON_TITLE"), kit::tr_text("TRAY_BALLOON_BODY"));
    if (shown) {
        _prefs.change({{pref::TRAY_BALLOON_SHOWN, true}});
    } else {
        logger.info("Tray balloon NOT shown (no tray or notify failed); will retry next close.");
    }
}

void MainWindow::restore_from_tray() {
    if (quit::begun()) return;
    _page.show();
    _page.raise();
    _page.activateWindow();
    // A render surface may have died while the window was hidden; this also counts for the repaint's spacing, so the
    // window's own show event does not paint it twice.
    if (_keeper != nullptr) _keeper->force_repaint(true);
}

void MainWindow::quit() {
    logger.info("Quit from tray");
    _auto_connect.request_stop();
    const bool first = quit::begin(_parts.clock, [this] {
        _stop_loops();
        disconnect_and_wait(*_controller, _parts.clock, quit::DISCONNECT_WAIT);
    });
    if (!first) return;
    if (_tray != nullptr) {
        _tray->stop();
        _tray = nullptr;
    }
    QTimer::singleShot(DESTROY_DELAY, &_page, [page = QPointer<Page>{&_page}] {
        if (page) page->hide();
    });
}

void MainWindow::_stop_loops() {
    logger.attempt("Quit: stopping loops raised; continuing", [&] {
        _tick.stop();
        _connection.stop_animation();
    });
}

// Logout and language.

void MainWindow::on_logout_click() {
    // A second click while the first logout runs would sign the next user out.
    if (std::exchange(_logged_out, true)) return;
    _auto_connect.request_stop();
    _connection.forget_pending_pick();
    // The loops are stopped, the line ended and the user signed out off the UI thread, which stays free meanwhile.
    // The sign-out waits for the line to go down as long as a quit would.
    start_thread("logout", [this, due = _parts.clock.now() + LOGOUT_DELAY] {
        _tick.stop();
        _connection.stop_animation();
        disconnect_then_sign_out(*_controller, _parts.clock, quit::DISCONNECT_WAIT, [&] {
            _parts.clock.sleep_until(due, {});
            // Handed to the UI thread before the next screen is, so that the page is left before that screen comes.
            _updates.update([this] { _leave_page(); });
            _on_logout();
        });
    });
}

void MainWindow::_leave_page() {
    // The page goes on as the login screen's: its close button and its snack bars are no longer this window's. The
    // tray's two commands stay with this window until the next one takes them, so that the login screen can still
    // be opened, or the program quit, from the tray.
    delete std::exchange(_keeper, nullptr);
    _notices.close();
}

void MainWindow::on_language_change(const std::string& lang_code) {
    if (std::ranges::find(AVAILABLE_LANGUAGES, lang_code) == std::end(AVAILABLE_LANGUAGES)) return;
    if (lang_code == get_language()) return;
    _prefs.change({{pref::LANGUAGE, lang_code}});
    set_language(lang_code);
    _tick.stop();
    _connection.stop_animation();
    if (_tray != nullptr) _tray->retranslate();
    show();
}

// Updates and auto-connect.

void MainWindow::_check_for_update_async() {
    std::optional<UpdateInfo> info;
    try {
        info = check_for_update(_parts.runner, std::string{APP_VERSION}, std::string{get_language()});
    } catch (const std::exception&) {
        logger.exception("update check failed");
        return;
    }
    if (!info || !info->update_available) return;
    _update_url.set(info->url);
    logger.info("Update available: {} (current {}, critical={})", info->latest, info->current,
                info->is_critical ? "True" : "False");
    _updates.update([banner = _banner, info = *info] {
        if (banner) banner->show_update(info);
    });
}

void MainWindow::show_update_required_dialog(const std::string& min_supported) {
    _updates.update([this, min_supported] {
        open_update_required_dialog(_page, _notices, min_supported,
                                    [this](const std::string& url) { _services.open_url(url); });
    });
}

void MainWindow::_open_update_link() {
    _services.open_url(update_link(_update_url.get()));
}

void MainWindow::_arm_auto_connect() {
    _auto_connect.request_stop();
    _auto_connect = std::stop_source{};
    if (!_prefs.autoconnect() || _prefs.last_country().empty()) return;
    QTimer::singleShot(AUTO_CONNECT_DELAY, this, [this, stop = _auto_connect.get_token()] {
        if (stop.stop_requested()) return;
        // Its wait for the country list blocks, so it runs off the UI thread.
        start_thread("auto-connect", [this, stop] { _connection.auto_connect_from_pref(stop); });
    });
}

}  // namespace zephyn
