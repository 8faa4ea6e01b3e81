// A signed-in user's main window parts on the simulated machine: the controller of ConnectionWorld, a session
// manager signed in to the demo account, the backend's clients, and the services that the window hands its tabs,
// over a plain top-level widget that stands for the window; and the main window made of those parts.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

#include "auth/auth_manager.h"
#include "core/backend/requests_client.h"
#include "core/backend/subscription_manager.h"
#include "support/dates.h"
#include "tests/core/connection/connection_world.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_services.h"

namespace zephyn {

struct WindowWorld : ConnectionWorld {
    WindowWorld() {
        world.machine.install("attrib", [](sandbox::Process&) { return 0; });
        auth->sign_in(std::string{sandbox::AuthService::DEMO_EMAIL}, std::string{sandbox::AuthService::DEMO_PASSWORD});
        window.resize(960, 920);
    }
    ~WindowWorld() { controller->set_event_callback({}); }

    /// Lets the workers and the UI loop run on simulated time until `done`, for at most 50 s of it.
    bool until(const std::function<bool()>& done) {
        const auto check = [&] {
            QCoreApplication::processEvents();
            return done();
        };
        for (int round = 0; round < 50; ++round) {
            if (clock.run_until(check, 1s)) return true;
        }
        return false;
    }

    /// The wall time `from_now` ahead, as the backend writes it.
    std::string in(Duration from_now) const {
        return iso_time(std::chrono::time_point_cast<WallTime::duration>(clock.wall() + from_now), Zone::utc);
    }

    /// The main window over `page`, made of this world's parts. `on_logout` runs on a worker.
    std::unique_ptr<MainWindow> make_main_window(
        Page& page, std::function<void()> on_logout = [] {}) {
        return std::make_unique<MainWindow>(page, *auth, controller, std::move(on_logout), &subscriptions, &requests,
                                            MainWindowParts{.folders = world.folders,
                                                            .clock = clock,
                                                            .runner = world.machine,
                                                            .http = world.internet,
                                                            .assets_dir = services.assets_dir});
    }

    BackendAccess backend_access() {
        return {"http://backend.test", std::string{SUPABASE_PUBLISHABLE_KEY}, [this] { return auth->access_token(); },
                [this] { return auth->refresh_jwt(); }};
    }

    /// The shell's commands record what they were asked.
    struct Asked {
        std::vector<TabIndex> tabs;
        int logouts = 0;
        std::vector<std::string> languages;
        std::vector<std::string> sounds;
        std::vector<std::string> urls;
        std::vector<std::pair<bool, std::string>> tray;
        std::vector<std::string> update_required;
    };

    std::unique_ptr<AuthManager> auth = std::make_unique<AuthManager>(
        world.internet, clock, world.machine,
        AuthSettings{"http://backend.test", std::string{SUPABASE_PUBLISHABLE_KEY}, world.disk / "AppData"});
    QWidget window;
    Notices notices{window};
    PageUpdates updates{window, [this] { window.update(); }};
    AnimationUpdates animation{window, [](const std::vector<AnimationUpdates::Key>&) {}};
    Preferences prefs{Preferences::path_in(world.folders)};
    SplitAppStore split_apps{SplitAppStore::path_in(world.folders)};
    PlanRecord plan;
    SubscriptionManager subscriptions{world.internet, backend_access()};
    RequestsClient requests{world.internet, device, backend_access()};
    Guarded<Asked> asked;
    WindowServices services{
        .folders = world.folders,
        .clock = clock,
        .runner = world.machine,
        .http = world.internet,
        .assets_dir = fs::path{QCoreApplication::applicationDirPath().toStdString()} / "assets",
        .auth = *auth,
        .controller = controller,
        .subscriptions = &subscriptions,
        .requests = &requests,
        .prefs = prefs,
        .split_apps = split_apps,
        .plan = plan,
        .notices = notices,
        .updates = updates.address(),
        .animation = animation.address(),
        .select_tab = [this](TabIndex tab) { asked.with([&](Asked& a) { a.tabs.push_back(tab); }); },
        .logout = [this] { asked.with([](Asked& a) { ++a.logouts; }); },
        .change_language =
            [this](const std::string& language) { asked.with([&](Asked& a) { a.languages.push_back(language); }); },
        .show_tray_state =
            [this](bool connected, const std::string& tip) {
                asked.with([&](Asked& a) { a.tray.emplace_back(connected, tip); });
            },
        .show_update_required =
            [this](const std::string& min) { asked.with([&](Asked& a) { a.update_required.push_back(min); }); },
        .play_sfx = [this](std::string_view sound) { asked.with([&](Asked& a) { a.sounds.emplace_back(sound); }); },
        .open_url = [this](const std::string& url) { asked.with([&](Asked& a) { a.urls.push_back(url); }); },
    };
};

}  // namespace zephyn
