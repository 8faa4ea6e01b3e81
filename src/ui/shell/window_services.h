// What the main window hands its tabs: the services and the shared state that more than one tab uses, and the
// shell's own commands. It lives as long as the window; the tabs keep a reference. The members are safe on the
// threads that their own headers name; the shell's commands run on the UI thread, except where said.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/folders.h"
#include "config/preferences.h"
#include "config/split_apps.h"
#include "core/connection/app_controller.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/process.h"
#include "ui/shell/animation_updates.h"
#include "ui/shell/notices.h"
#include "ui/shell/page_updates.h"
#include "ui/shell/plan_record.h"

namespace zephyn {

class AuthManager;
class RequestsClient;
class SubscriptionManager;

/// The tabs, in the order of the tab bar: a tab's value is its place there, and the shell's table of tabs
/// (main_window.cpp) is checked at compile time to list them in this order. `count` is no tab; it counts them.
enum class TabIndex { connection, speedtest, addons, subscription, privateip, settings, about, count };

/// The tab's place in the tab bar.
constexpr int tab_position(TabIndex tab) {
    return static_cast<int>(tab);
}
/// The tab at a place in the tab bar; nothing for a place that holds none.
constexpr std::optional<TabIndex> tab_at(int position) {
    if (position < 0 || position >= tab_position(TabIndex::count)) return std::nullopt;
    return static_cast<TabIndex>(position);
}

struct WindowServices {
    const Folders& folders;
    Clock& clock;
    ProcessRunner& runner;
    HttpClient& http;
    /// The program's "assets" folder.
    std::filesystem::path assets_dir;

    AuthManager& auth;
    std::shared_ptr<AppController> controller;
    /// Null when the backend wiring failed; the tabs that need one show nothing of it then.
    SubscriptionManager* subscriptions = nullptr;
    RequestsClient* requests = nullptr;

    Preferences& prefs;
    SplitAppStore& split_apps;
    PlanRecord& plan;

    /// UI thread: open dialogs. Workers use `notices.address()`.
    Notices& notices;
    /// Any thread: hand a change of the window to the UI thread.
    PageUpdates::Address updates;
    /// Any thread: the connect button's animation names what it changed.
    AnimationUpdates::Address animation;

    /// Shows a tab.
    std::function<void(TabIndex tab)> select_tab;
    /// The logout command; the window logs out once.
    std::function<void()> logout;
    /// Rebuilds the window in `language`.
    std::function<void(const std::string& language)> change_language;
    /// UI thread: the tray icon's badge (connected or degraded) and tooltip; nothing while no icon runs.
    std::function<void(bool connected, const std::string& tooltip)> show_tray_state;
    /// Any thread: the dialog that a connect refused for an outdated version opens, with the least version.
    std::function<void(const std::string& min_version)> show_update_required;
    /// Any thread: plays "connect.wav" or "disconnect.wav", without waiting.
    std::function<void(std::string_view sound)> play_sfx;
    /// Any thread: opens an absolute http or https address in the browser, without waiting; anything else is
    /// logged and opened nowhere. The site's pages are `main_window::site_link(path)`.
    std::function<void(const std::string& url)> open_url;
};

}  // namespace zephyn
