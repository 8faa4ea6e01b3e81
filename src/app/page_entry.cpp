#include "app/page_entry.h"

#include <QIcon>
#include <QTimer>
#include <mutex>

#include "auth/auth_manager.h"
#include "config/preferences.h"
#include "config/processes.h"
#include "config/settings.h"
#include "core/backend/device_identity.h"
#include "core/backend/requests_client.h"
#include "core/backend/slot_manager.h"
#include "core/backend/subscription_manager.h"
#include "core/connection/app_controller.h"
#include "core/desktop/splash.h"
#include "i18n/i18n.h"
#include "platform/environment.h"
#include "support/files.h"
#include "support/log.h"
#include "support/thread.h"
#include "ui/login/login_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"
#include "ui/shell/window_geometry.h"
#include "ui/widgets/text.h"
#include "ui/widgets/world_map.h"

namespace zephyn {
namespace {

constexpr Logger logger{"__main__"};

/// The window is painted by then, so the splash does not leave a gap behind it.
constexpr auto SPLASH_LINGER = 600ms;

AuthSettings auth_settings() {
    return {std::string{SUPABASE_URL}, std::string{SUPABASE_PUBLISHABLE_KEY}, platform::path_variable("LOCALAPPDATA")};
}

}  // namespace

struct SessionRestore::State {
    std::mutex mutex;
    bool done = false;
    std::shared_ptr<std::unique_ptr<AuthManager>> made;  // none when it could not be made
    std::optional<kit::Mailbox::Address> address;
    std::function<void(std::unique_ptr<AuthManager>)> show;

    /// With the mutex held, by the restore when it ends after `then`.
    void deliver() {
        address->post([show = std::move(show), made = std::move(made)] { show(made ? std::move(*made) : nullptr); });
    }
};

SessionRestore::SessionRestore() : _state{std::make_shared<State>()} {
    start_thread("session-restore", [state = _state] {
        std::shared_ptr<std::unique_ptr<AuthManager>> made;
        try {
            made = std::make_shared<std::unique_ptr<AuthManager>>(
                std::make_unique<AuthManager>(get_http_client(), get_clock(), get_process_runner(), auth_settings()));
        } catch (const std::exception&) {
            logger.exception("The saved sign-in could not be restored");
        }
        const std::lock_guard lock{state->mutex};
        state->made = std::move(made);
        state->done = true;
        if (state->address) state->deliver();
    });
}

void SessionRestore::then(const kit::Mailbox::Address& address,
                          std::function<void(std::unique_ptr<AuthManager>)> show) {
    std::unique_lock lock{_state->mutex};
    if (!_state->done) {
        _state->address = address;
        _state->show = std::move(show);
        return;
    }
    const std::shared_ptr<std::unique_ptr<AuthManager>> made = std::move(_state->made);
    lock.unlock();
    show(made ? std::move(*made) : nullptr);
}

PageEntry::PageEntry(Page& page, const Folders& folders, std::function<void()> on_failure)
    : _page{page}, _folders{folders}, _on_failure{std::move(on_failure)}, _mailbox{page} {}

PageEntry::~PageEntry() = default;

void PageEntry::main() {
    set_language(Preferences::saved_language(_folders));
    _page.setWindowTitle(kit::qt(APP_NAME));
    fix_window_size(_page, LOGIN_WINDOW_SIZE);
    const fs::path icon = _folders.BASE_DIR / "assets" / "icons" / "zephyn.ico";
    if (file_exists(icon)) {
        _page.setWindowIcon(QIcon{kit::qt(path_text(icon))});
        logger.info("Window icon set: {}", path_text(icon));
    } else {
        logger.warning("Window icon not found at {}", path_text(icon));
    }
}

void PageEntry::open(SessionRestore& restore) {
    restore.then(_mailbox.address(), [this](std::unique_ptr<AuthManager> auth) {
        if (auth) {
            _show_first_screen(std::move(auth));
        } else {
            _fail();
        }
    });
}

void PageEntry::_show_first_screen(std::unique_ptr<AuthManager> auth) {
    try {
        _auth = std::move(auth);
        _controller = get_app_controller().shared_from_this();
        if (_auth->restore_outcome() == RestoreOutcome::backend_unreachable) _clean_up_once();
        if (_auth->restore_outcome() == RestoreOutcome::key_unreadable) {
            logger.warning("The saved sign-in's key could not be read; it and the session stay for the next start");
        }
        if (_auth->is_authenticated()) {
            logger.info("Session restored: {}", _auth->get_user_email().value_or(""));
            _show_main_window();
        } else {
            _show_login();
        }
    } catch (const std::exception&) {
        logger.exception("The first screen could not be shown");
        _fail();
        return;
    }
    _page.show();
    _page.raise();
    QTimer::singleShot(SPLASH_LINGER, [] { close_splash(); });
}

void PageEntry::_fail() {
    close_splash();
    // The first screen may fail before the loop runs, and an exit asked for then would be lost.
    QTimer::singleShot(0, [on_failure = _on_failure] { on_failure(); });
}

void PageEntry::_show_login() {
    fix_window_size(_page, LOGIN_WINDOW_SIZE);
    LoginOptions options;
    options.assets_dir = _folders.BASE_DIR / "assets";
    // Leftover rules or a dead tunnel from an earlier run may be what keeps the backend out of reach.
    options.on_backend_unreachable = [this] { _clean_up_once(); };
    auto* login = new LoginScreen{*_auth, _folders, [this] { _show_main_window(); }, std::move(options)};
    _page.set_content(login);
    login->show_form();
}

void PageEntry::_show_main_window() {
    // Read while the window is made, so that its first frame finds the map's background ready.
    kit::WorldMap::read_ahead(_folders.BASE_DIR / "assets", _page.devicePixelRatioF());
    _wire_controller_after_login();
    // Each window lives on after its logout, as its threads may still report to it; the page owns them all.
    auto* window = new MainWindow{_page,
                                  *_auth,
                                  _controller,
                                  [this] { _do_logout(); },
                                  _subscription_manager.get(),
                                  _requests_client.get(),
                                  {.folders = _folders,
                                   .clock = get_clock(),
                                   .runner = get_process_runner(),
                                   .http = get_http_client(),
                                   .assets_dir = _folders.BASE_DIR / "assets"}};
    window->show();
    logger.info("MainWindow shown for {}", _auth->get_user_email().value_or(""));
}

void PageEntry::_wire_controller_after_login() {
    if (std::exchange(_post_login_done, true)) return;
    _clean_up_once();
    const auto access = [this] {
        return BackendAccess{std::string{SUPABASE_URL}, std::string{SUPABASE_PUBLISHABLE_KEY},
                             [auth = _auth.get()] { return auth->access_token(); },
                             [auth = _auth.get()] { return auth->refresh_jwt(); }};
    };
    _controller->set_slot_manager(
        std::make_shared<SlotManager>(get_http_client(), get_clock(), get_device_identity(), access()));
    logger.info("SlotManager wired to controller");
    _subscription_manager = std::make_unique<SubscriptionManager>(get_http_client(), access());
    logger.info("SubscriptionManager ready");
    _requests_client = std::make_unique<RequestsClient>(get_http_client(), get_device_identity(), access());
    logger.info("RequestsClient ready");
}

void PageEntry::_do_logout() {
    _auth->sign_out();
    logger.info("Logged out, back to LoginScreen");
    _mailbox.address().post([this] { _show_login(); });
}

void PageEntry::_clean_up_once() {
    if (std::exchange(_cleanup_started, true)) return;
    _controller->cleanup_on_startup_async();
}

}  // namespace zephyn
