#include "ui/login/login_screen.h"

#include <QBoxLayout>
#include <QTimer>

#include "auth/auth_manager.h"
#include "auth/credentials_store.h"
#include "config/settings.h"
#include "i18n/i18n.h"
#include "support/files.h"
#include "support/log.h"
#include "support/thread.h"
#include "ui/widgets/button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/surface.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.login_screen"};

constexpr int SIDE_PADDING = 40;
constexpr int END_PADDING = 20;
/// The logo's height on the form.
constexpr int LOGO_HEIGHT = 84;
constexpr QSize SUBMIT_SIZE{320, 48};
constexpr int SUBMIT_RADIUS = 24;

QColor tone_colour(LoginScreen::Tone tone) {
    switch (tone) {
        case LoginScreen::Tone::rejected: return kit::colour::orange;
        case LoginScreen::Tone::failed: return kit::colour::red;
        case LoginScreen::Tone::created: return kit::colour::green_400;
        case LoginScreen::Tone::waiting: break;
    }
    return kit::colour::grey_500;
}

const char* submit_label(login::Mode mode) {
    return mode == login::Mode::signin ? "LOGIN_SIGNIN_BTN" : "LOGIN_SIGNUP_BTN";
}

const char* busy_label(login::Mode mode) {
    return mode == login::Mode::signin ? "LOGIN_SIGNIN_BUSY" : "LOGIN_SIGNUP_BUSY";
}

kit::TextField* password_like(const char* label_key) {
    auto* field = new kit::TextField{kit::tr_text(label_key), kit::tr_text("LOGIN_PASSWORD_HINT"),
                                     kit::TextField::Kind::password};
    field->set_border_colour(kit::colour::grey_700);
    return field;
}

// Lays `widget` in a column of its own so that the column's alignment places it.
QWidget* placed(QWidget* widget, Qt::Alignment alignment) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout{holder};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, alignment);
    return holder;
}

}  // namespace

LoginScreen::LoginScreen(AuthManager& auth, Folders folders, std::function<void()> on_success, LoginOptions options,
                         QWidget* parent)
    : QWidget{parent},
      _auth{auth},
      _folders{std::move(folders)},
      _on_success{std::move(on_success)},
      _options{std::move(options)} {
    auto* layout = new QVBoxLayout{this};
    layout->setContentsMargins(SIDE_PADDING, END_PADDING, SIDE_PADDING, END_PADDING);
    layout->setSpacing(0);
}

void LoginScreen::show_form() {
    // The old form may be the sender of the click that brought us here, so it goes once the click is done.
    if (_form != nullptr) {
        layout()->removeWidget(_form);
        _form->hide();
        _form->deleteLater();
        _form = nullptr;
    }
    _form = _build();
    layout()->addWidget(_form);
    _form->show();
    if (_initial_focus) _initial_focus->setFocus(Qt::OtherFocusReason);
}

QWidget* LoginScreen::_build() {
    const bool signin = _mode == login::Mode::signin;

    std::optional<credentials_store::Credentials> stored;
    if (signin && !_prefilled_from_store) {
        stored = credentials_store::load(_folders);
        _prefilled_from_store = stored.has_value();
    }

    _email_field = new kit::TextField{kit::tr_text("LOGIN_EMAIL"), kit::tr_text("LOGIN_EMAIL_HINT")};
    _email_field->set_border_colour(kit::colour::grey_700);
    _password_field = password_like("LOGIN_PASSWORD");
    connect(_password_field, &kit::TextField::submitted, this, &LoginScreen::_on_submit);
    QWidget* focus = _email_field;
    const bool after_signup = _prefill_email && !_prefill_email->empty();
    if (after_signup) {
        _email_field->set_text(kit::qt(*_prefill_email));
        focus = _password_field;
    } else if (stored && !stored->email.empty()) {
        _email_field->set_text(kit::qt(stored->email));
        focus = nullptr;
    }
    if (!after_signup && stored && !stored->password.empty()) {
        _password_field->set_text(kit::qt(stored->password));
        focus = _password_field;
    }
    _prefill_email.reset();

    _password_confirm_field = nullptr;
    if (!signin) {
        _password_confirm_field = password_like("LOGIN_PASSWORD_CONFIRM");
        connect(_password_confirm_field, &kit::TextField::submitted, this, &LoginScreen::_on_submit);
    }

    _remember_checkbox = nullptr;
    _remember->store(false);
    if (signin) {
        _remember_checkbox = new kit::CheckBox{kit::tr_text("LOGIN_REMEMBER"), kit::colour::blue_700};
        _remember_checkbox->setChecked(credentials_store::has_stored(_folders));
        _remember->store(_remember_checkbox->isChecked());
        connect(_remember_checkbox, &QAbstractButton::toggled, this,
                [remember = _remember](bool ticked) { remember->store(ticked); });
    }

    _submit_btn = new kit::Button{kit::tr_text(submit_label(_mode))};
    _submit_btn->setFixedSize(SUBMIT_SIZE);
    _submit_btn->set_radius(SUBMIT_RADIUS);
    _submit_btn->setFont(kit::font(kit::type::input, kit::type::semi_bold));
    connect(_submit_btn, &QAbstractButton::clicked, this, &LoginScreen::_on_submit);
    // A request that is still under way keeps its look, so that the ignored submit is not a surprise.
    if (_in_flight) _set_submit_busy(kit::tr_text(busy_label(*_in_flight)));

    _status_text = kit::label({}, {kit::type::body_small, kit::type::regular, kit::colour::grey_500}, true);
    _status_text->setAlignment(Qt::AlignCenter);
    if (_carried_status) {
        _set_status(*_carried_status, Tone::created);
        _carried_status.reset();
    }
    if (!_in_flight) _apply_hold();

    _mode_toggle =
        new kit::LinkButton{kit::tr_text(signin ? "LOGIN_TO_SIGNUP" : "LOGIN_TO_SIGNIN"), kit::type::body_small};
    connect(_mode_toggle, &QAbstractButton::clicked, this, &LoginScreen::_toggle_mode);

    auto* version =
        kit::label(QStringLiteral("v") + kit::qt(APP_VERSION), {kit::type::caption, 400, kit::colour::muted});
    version->setAlignment(Qt::AlignCenter);
    auto* subtitle = kit::label(kit::tr_text(signin ? "LOGIN_SIGNIN_TITLE" : "LOGIN_SIGNUP_TITLE"),
                                {kit::type::input, kit::type::semi_bold, kit::colour::text});
    subtitle->setAlignment(Qt::AlignCenter);

    QWidget* form = kit::column({
        kit::spacer(4),
        placed(_logo(), Qt::AlignHCenter),
        version,
        kit::spacer(18),
        subtitle,
        kit::spacer(18),
        _email_field,
        kit::spacer(8),
        _password_field,
        signin ? nullptr : kit::spacer(8),
        _password_confirm_field,
        signin ? kit::spacer(6) : nullptr,
        signin ? placed(_remember_checkbox, Qt::AlignLeft | Qt::AlignVCenter) : nullptr,
        kit::spacer(14),
        placed(_submit_btn, Qt::AlignHCenter),
        kit::spacer(8),
        _status_text,
        kit::spacer(10),
        placed(_mode_toggle, Qt::AlignHCenter),
        kit::stretch(),
    });
    _initial_focus = focus;
    return form;
}

QWidget* LoginScreen::_logo() const {
    return new kit::Logo{_options.assets_dir, LOGO_HEIGHT};
}

void LoginScreen::_toggle_mode() {
    _mode = _mode == login::Mode::signin ? login::Mode::signup : login::Mode::signin;
    show_form();
}

void LoginScreen::_switch_to_signin() {
    if (_handed_over) return;
    // What the sign-up was told stays readable on the form where the user goes on.
    if (_status_text != nullptr && !_status_text->text().isEmpty()) _carried_status = _status_text->text();
    _mode = login::Mode::signin;
    show_form();
}

void LoginScreen::_hold(login::Mode mode, const AuthResult& result) {
    const std::optional<std::chrono::seconds> wait = login::submit_hold(result);
    if (!wait) return;
    _holds.insert_or_assign(mode, Hold{QDeadlineTimer{*wait}, result});
    _apply_hold();
    QTimer::singleShot(*wait, this, &LoginScreen::_apply_hold);
}

void LoginScreen::_apply_hold() {
    if (_submit_btn == nullptr || _in_flight) return;
    _submit_btn->setEnabled(!_held_text(_mode));
}

std::optional<QString> LoginScreen::_held_text(login::Mode mode) const {
    const auto hold = _holds.find(mode);
    if (hold == _holds.end() || hold->second.until.hasExpired()) return std::nullopt;
    AuthResult left = hold->second.result;
    left.retry_after = std::chrono::ceil<std::chrono::seconds>(hold->second.until.remainingTimeAsDuration());
    return kit::qt(login::failure_text(left, "LOGIN_FAILED"));
}

void LoginScreen::_set_status(const QString& text, Tone tone) {
    _status_text->setText(text);
    _status_text->set_colour(tone_colour(tone));
}

void LoginScreen::_set_submit_busy(const QString& text) {
    _submit_btn->setText(text);
    _submit_btn->set_busy(true);
    _submit_btn->setEnabled(false);
}

void LoginScreen::_set_submit_idle(const QString& text) {
    _submit_btn->setText(text);
    _submit_btn->set_busy(false);
    _submit_btn->setEnabled(true);
}

void LoginScreen::_on_submit() {
    // Enter in a password field still arrives while the button is disabled; one request at a time keeps the main
    // window from being built twice.
    if (_in_flight || _handed_over) return;
    // The service asked for a pause: a request now would only be refused again.
    if (const std::optional<QString> held = _held_text(_mode)) {
        _set_status(*held, Tone::failed);
        return;
    }
    if (_mode == login::Mode::signin) {
        _handle_signin();
    } else {
        _handle_signup();
    }
}

void LoginScreen::_handle_signin() {
    const login::FormInput input =
        login::read_input(_email_field->text().toStdString(), _password_field->text().toStdString());
    if (const auto rejection = login::signin_rejection(input)) {
        _set_status(kit::tr_text(rejection->c_str()), Tone::rejected);
        return;
    }
    _in_flight = login::Mode::signin;
    _set_submit_busy(kit::tr_text("LOGIN_SIGNIN_BUSY"));
    _set_status(kit::tr_text("LOGIN_CONNECTING"), Tone::waiting);

    start_thread("sign-in",
                 [&auth = _auth, folders = _folders, remember = _remember, mailbox = _mailbox.address(), input, this] {
                     AuthResult result = auth.sign_in(input.email, input.password);
                     if (result.success) {
                         // The box counts as it stands now, not as it stood at the submit.
                         logger.attempt("sign-in: the remembered password could not be updated", [&] {
                             if (remember->load()) {
                                 credentials_store::save(folders, input.email, input.password);
                             } else {
                                 credentials_store::clear(folders);
                             }
                         });
                     }
                     mailbox.post([this, result = std::move(result)] { _signin_answered(result); });
                 });
}

void LoginScreen::_signin_answered(const AuthResult& result) {
    _in_flight.reset();
    if (result.success) {
        _hand_over();
        return;
    }
    _set_status(kit::qt(login::failure_text(result, "LOGIN_FAILED")), Tone::failed);
    _set_submit_idle(kit::tr_text(submit_label(_mode)));
    _hold(login::Mode::signin, result);
    // A throttled service was reached: nothing on this computer keeps it away.
    if (!result.answered && !result.throttled && _options.on_backend_unreachable) _options.on_backend_unreachable();
}

void LoginScreen::_hand_over() {
    _handed_over = true;
    try {
        _on_success();
    } catch (const std::exception&) {
        // The session is in place, but there is no window to show it: the user may try again from here.
        logger.exception("sign-in: the main window could not be shown");
        _handed_over = false;
        _set_status(kit::tr_text("LOGIN_FAILED"), Tone::failed);
        _set_submit_idle(kit::tr_text(submit_label(_mode)));
    }
}

void LoginScreen::_handle_signup() {
    const std::string confirmation =
        _password_confirm_field != nullptr ? _password_confirm_field->text().toStdString() : std::string{};
    const login::FormInput input =
        login::read_input(_email_field->text().toStdString(), _password_field->text().toStdString(), confirmation);
    if (const auto rejection = login::signup_rejection(input)) {
        _set_status(kit::tr_text(rejection->c_str()), Tone::rejected);
        return;
    }
    _in_flight = login::Mode::signup;
    _set_submit_busy(kit::tr_text("LOGIN_SIGNUP_BUSY"));
    _set_status(kit::tr_text("LOGIN_SENDING"), Tone::waiting);

    start_thread("sign-up", [&auth = _auth, mailbox = _mailbox.address(), input, this] {
        AuthResult result = auth.sign_up(input.email, input.password);
        mailbox.post([this, result = std::move(result), email = input.email] { _signup_answered(result, email); });
    });
}

void LoginScreen::_signup_answered(const AuthResult& result, const std::string& email) {
    _in_flight.reset();
    _set_submit_idle(kit::tr_text(submit_label(_mode)));
    if (!result.success) {
        _set_status(kit::qt(login::failure_text(result, "LOGIN_SIGNUP_FAILED")), Tone::failed);
        _hold(login::Mode::signup, result);
        return;
    }
    _set_status(kit::qt(login::signup_text(result, email)), Tone::created);
    _prefill_email = email;
    QTimer::singleShot(_options.back_to_signin, this, &LoginScreen::_switch_to_signin);
}

}  // namespace zephyn
