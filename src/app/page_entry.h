// The page's owner for the life of the process: it dresses the hidden window, restores the saved sign-in, shows the
// first screen, wires the backend's clients once, and takes the window between the login screen and the main window
// in both directions. UI thread, except where said.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "config/folders.h"
#include "ui/widgets/mailbox.h"

namespace zephyn {

class AppController;
class AuthManager;
class Page;
class RequestsClient;
class SubscriptionManager;

/// The saved sign-in, restored on the thread "session-restore" from the moment this is made: reading and decrypting
/// it needs nothing of the application's, which can be made meanwhile.
class SessionRestore {
public:
    SessionRestore();

    /// UI thread, once: `show` gets the restored manager, or none when it could not be made, at once when the restore
    /// is done, else on the UI thread through `address` when it is.
    void then(const kit::Mailbox::Address& address, std::function<void(std::unique_ptr<AuthManager>)> show);

private:
    struct State;
    std::shared_ptr<State> _state;
};

class PageEntry {
public:
    /// `on_failure` ends the program when the first screen cannot be shown; it is called on the UI thread.
    PageEntry(Page& page, const Folders& folders, std::function<void()> on_failure);
    ~PageEntry();
    PageEntry(const PageEntry&) = delete;
    PageEntry& operator=(const PageEntry&) = delete;

    /// Applies the saved language and dresses the window.
    void main();
    /// Shows the first screen in the window: at once when `restore` is done, else once it is.
    void open(SessionRestore& restore);

private:
    void _show_first_screen(std::unique_ptr<AuthManager> auth);
    void _fail();
    void _show_login();
    void _show_main_window();
    void _wire_controller_after_login();
    /// Any thread: the user has left, and the login screen comes back.
    void _do_logout();
    /// Starts the controller's clean-up of what an earlier run left, once per process.
    void _clean_up_once();

    Page& _page;
    const Folders& _folders;
    std::function<void()> _on_failure;
    std::unique_ptr<AuthManager> _auth;
    std::shared_ptr<AppController> _controller;
    bool _post_login_done = false;
    bool _cleanup_started = false;
    std::unique_ptr<SubscriptionManager> _subscription_manager;
    std::unique_ptr<RequestsClient> _requests_client;
    kit::Mailbox _mailbox;
};

}  // namespace zephyn
