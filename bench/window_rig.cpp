#include "bench/window_rig.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "support/log.h"
#include "support/thread.h"
#include "tests/core/backend/backend_world.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/tab_bar.h"

namespace zephyn::bench {
namespace {

std::string backend_url() {
    return "http://backend.test";
}

}  // namespace

bool spin_until(const std::function<bool()>& done, Duration limit) {
    if (done()) return true;
    const Instant deadline = get_clock().now() + limit;
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || get_clock().now() >= deadline) loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

WindowRig::WindowRig() : _device{_runner, machine_with_guid("G-1234")} {
    // The client logs as the product does, to a file; the benchmark's own output stays the table.
    configure_log({file_log_sink(_disk.path / "client.log")}, "INFO");
    _world.machine.install("cmd", english_vol);
    _world.machine.install("attrib", [](sandbox::Process&) { return 0; });
    _world.functions.add_demo_servers();
    create_folders(_disk.path / "Temp");

    const AuthSettings settings{backend_url(), std::string{SUPABASE_PUBLISHABLE_KEY}, _world.disk / "AppData"};
    _auth = std::make_unique<AuthManager>(_http, _clock, _runner, settings);
    _auth->sign_in(std::string{sandbox::AuthService::DEMO_EMAIL}, std::string{sandbox::AuthService::DEMO_PASSWORD});
    const auto access = [this] {
        return BackendAccess{backend_url(), std::string{SUPABASE_PUBLISHABLE_KEY},
                             [auth = _auth.get()] { return auth->access_token(); },
                             [auth = _auth.get()] { return auth->refresh_jwt(); }};
    };
    _controller = std::make_shared<AppController>(
        ControllerParts{.runner = _runner, .clock = _clock, .wg = _wg, .ks = _ks, .folders = _world.folders});
    _controller->cleanup_on_startup_async();
    _slots = std::make_shared<SlotManager>(_http, _clock, _device, access());
    _controller->set_slot_manager(_slots);
    _subscriptions = std::make_unique<SubscriptionManager>(_http, access());
    _requests = std::make_unique<RequestsClient>(_http, _device, access());
}

WindowRig::~WindowRig() {
    _runner.set_delay({});
    _http.set_delay({});
    if (!state_is(ConnectionState::DISCONNECTED)) {
        _controller->disconnect();
        spin_until([&] { return state_is(ConnectionState::DISCONNECTED); });
    }
    _window.reset();
    delete TrayIcon::instance();
    _page.reset();
    _slots->stop_heartbeat(0s);
    spin_until([] { return running_threads() == 0; });
    _world.shut_down();
    spin_until([] { return running_threads() == 0; });
    configure_log({}, "INFO");
}

void WindowRig::show_window() {
    _page = std::make_unique<Page>();
    _window = std::make_unique<MainWindow>(
        *_page, *_auth, _controller, [] {}, _subscriptions.get(), _requests.get(),
        MainWindowParts{.folders = _world.folders,
                        .clock = _clock,
                        .runner = _runner,
                        .http = _http,
                        .assets_dir = fs::path{QCoreApplication::applicationDirPath().toStdString()} / "assets"});
    _window->show();
    _page->show();
}

bool WindowRig::await_countries(Duration limit) const {
    return spin_until(
        [&] {
            const kit::Picker* picker = _country_picker();
            return picker != nullptr && picker->options().size() >= 2;
        },
        limit);
}

kit::Picker* WindowRig::_country_picker() const {
    if (!_page) return nullptr;
    // The Connection tab's list is the one that offers the pool's countries.
    for (kit::Picker* picker : _page->findChildren<kit::Picker*>()) {
        for (const kit::Option& option : picker->options()) {
            if (option.key == QStringLiteral("BR")) return picker;
        }
    }
    return nullptr;
}

kit::ConnectButton& WindowRig::button() const {
    return *_page->findChild<kit::ConnectButton*>();
}

bool WindowRig::pick(const std::string& code) const {
    kit::Picker* picker = _country_picker();
    if (picker == nullptr) return false;
    const auto& options = picker->options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].key.toStdString() != code) continue;
        Q_EMIT picker->picked(static_cast<int>(i));
        return true;
    }
    return false;
}

std::optional<std::string> WindowRig::live_country() const {
    const auto server = _controller->connected_server();
    if (!server) return std::nullopt;
    return server->display_name.substr(0, server->display_name.find(' '));
}

void WindowRig::walk_tabs() const {
    kit::Tabs* tabs = _window->tabs();
    for (int tab = 1; tab < tabs->bar()->count(); ++tab) {
        tabs->set_current(tab);
        spin_until([] { return false; }, 300ms);
    }
    tabs->set_current(0);
}

}  // namespace zephyn::bench
