// The sign-in and sign-up form that a signed-out user meets: one page with two modes, rebuilt whole on every change
// of mode. Requests go to the accounts service on a worker; their outcome is posted back to the UI thread, and a
// successful sign-in hands over to the success callback there. UI thread only.
#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/folders.h"
#include "ui/login/login_form.h"
#include "ui/widgets/mailbox.h"

namespace zephyn {

class AuthManager;

namespace kit {
class Button;
class CheckBox;
class Label;
class LinkButton;
class TextField;
}  // namespace kit

struct LoginOptions {
    /// Where the program's icon is found, for the logo.
    std::filesystem::path assets_dir;
    /// After an account is made, the form goes back to sign-in with its e-mail filled in this much later.
    std::chrono::milliseconds back_to_signin{2500};
    /// Called on the UI thread when a sign-in got no verdict from the service: nothing answered, or not sensibly.
    std::function<void()> on_backend_unreachable;
};

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    /// The status line's colours: orange for input that is refused, red for a refusal of the service, grey while
    /// waiting, green for a new account.
    enum class Tone { rejected, failed, waiting, created };

    /// Builds no control yet. `auth` lives as long as the process; `on_success` builds the main window and is
    /// called on the UI thread at most once.
    LoginScreen(AuthManager& auth, Folders folders, std::function<void()> on_success, LoginOptions options = {},
                QWidget* parent = nullptr);

    /// Builds the form for the current mode in place of the one shown, with nothing of what was typed into it.
    void show_form();

    login::Mode mode() const { return _mode; }
    /// The controls of the form on screen; null before the first show_form and where the mode has none.
    kit::TextField* email_field() const { return _email_field; }
    kit::TextField* password_field() const { return _password_field; }
    kit::TextField* password_confirm_field() const { return _password_confirm_field; }
    kit::CheckBox* remember_checkbox() const { return _remember_checkbox; }
    kit::Button* submit_button() const { return _submit_btn; }
    kit::Label* status_text() const { return _status_text; }
    kit::LinkButton* mode_toggle() const { return _mode_toggle; }
    /// Whether a request is under way; a submit meanwhile is ignored.
    bool in_flight() const { return _in_flight.has_value(); }

private:
    QWidget* _build();
    QWidget* _logo() const;
    void _toggle_mode();
    void _switch_to_signin();
    void _set_status(const QString& text, Tone tone);
    void _set_submit_busy(const QString& text);
    void _set_submit_idle(const QString& text);

    void _on_submit();
    void _handle_signin();
    void _handle_signup();
    void _signin_answered(const AuthResult& result);
    void _signup_answered(const AuthResult& result, const std::string& email);
    void _hand_over();
    /// Holds the submits of `mode` for as long as the service asked, when it throttled `result`.
    void _hold(login::Mode mode, const AuthResult& result);
    /// Enables the submit on screen unless its kind is held or a request is under way.
    void _apply_hold();
    /// What a held submit of `mode` shows, with the time still to wait; nothing when it is not held.
    std::optional<QString> _held_text(login::Mode mode) const;

    AuthManager& _auth;
    const Folders _folders;
    std::function<void()> _on_success;
    const LoginOptions _options;

    login::Mode _mode = login::Mode::signin;
    QWidget* _form = nullptr;
    kit::TextField* _email_field = nullptr;
    kit::TextField* _password_field = nullptr;
    kit::TextField* _password_confirm_field = nullptr;
    kit::Button* _submit_btn = nullptr;
    kit::Label* _status_text = nullptr;
    kit::CheckBox* _remember_checkbox = nullptr;
    kit::LinkButton* _mode_toggle = nullptr;
    QPointer<QWidget> _initial_focus;
    std::optional<std::string> _prefill_email;
    /// The status that the sign-in form shown after a sign-up carries over.
    std::optional<QString> _carried_status;
    bool _prefilled_from_store = false;
    struct Hold {
        QDeadlineTimer until;
        AuthResult result;
    };
    std::map<login::Mode, Hold> _holds;

    /// The kind of the request under way, whose outcome has not been handled yet.
    std::optional<login::Mode> _in_flight;
    bool _handed_over = false;
    /// The remember box as it stands, for the worker to read when the answer arrives: false while the form has none.
    std::shared_ptr<std::atomic<bool>> _remember = std::make_shared<std::atomic<bool>>(false);
    kit::Mailbox _mailbox{*this};
};

}  // namespace zephyn
