#include "ui/login/login_screen.h"

#include <QTest>
#include <semaphore>

#include <gmock/gmock.h>

#include "auth/credentials_store.h"
#include "i18n/i18n.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/auth/auth_fixture.h"
#include "ui/widgets/button.h"
#include "ui/widgets/field.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"
#include "ui/widgets/toggle.h"

namespace zephyn {
namespace {

namespace store = credentials_store;
using login::Mode;
using sandbox::AuthService;

// Holds every request to one path of the service until released, and counts them.
struct Barrier {
    Barrier(sandbox::World& world, const std::string& target) {
        world.faults.inject(target, {.kind = Fault::Kind::none, .on_hit = [this] {
                                         ++requests;
                                         open.acquire();
                                         open.release();
                                     }});
    }
    void release() { open.release(); }

    std::atomic<int> requests{0};
    std::binary_semaphore open{0};
};

class LoginScreenTest : public testing::Test, public AuthWorld {
protected:
    // The development stand-in of the password protection keeps its key below XDG_CONFIG_HOME.
    LoginScreenTest() {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path_text(disk.path / "config")));
        set_language("en");
    }
    ~LoginScreenTest() override {
        screen.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    LoginScreen& open_screen() {
        LoginOptions options;
        options.back_to_signin = 50ms;
        options.on_backend_unreachable = [this] { ++unreachable; };
        screen = std::make_unique<LoginScreen>(
            *auth, world.folders, [this] { ++handed_over; }, options);
        screen->resize(kit::metric::login_width, kit::metric::login_height);
        screen->show_form();
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return *screen;
    }

    static void type(kit::TextField* field, const QString& text) {
        field->edit()->clear();
        QTest::keyClicks(field->edit(), text);
    }
    static void press_enter(kit::TextField* field) { QTest::keyClick(field->edit(), Qt::Key_Return); }
    void click_submit() { QTest::mouseClick(screen->submit_button(), Qt::LeftButton); }
    void click_toggle() { QTest::mouseClick(screen->mode_toggle(), Qt::LeftButton); }

    /// Until the outcome is on the form and the worker has ended.
    void await_outcome() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->in_flight() && running_threads() == 0; }, 10000));
    }

    QString status() const { return screen->status_text()->text(); }
    QColor status_colour() const { return screen->status_text()->palette().color(QPalette::WindowText); }
    QWidget* focused() const { return screen->focusWidget(); }

    std::unique_ptr<AuthManager> auth = make_manager();
    std::unique_ptr<LoginScreen> screen;
    int handed_over = 0;
    int unreachable = 0;
};

TEST_F(LoginScreenTest, ASignInWaitsVisiblyIgnoresASecondSubmitAndHandsOverOnce) {
    Barrier barrier{world, "token"};
    open_screen();
    type(screen->email_field(), QStringLiteral("  %1 ").arg(AuthService::DEMO_EMAIL));
    type(screen->password_field(), AuthService::DEMO_PASSWORD);
    QTest::mouseClick(screen->remember_checkbox(), Qt::LeftButton);
    press_enter(screen->password_field());

    ASSERT_TRUE(QTest::qWaitFor([&] { return barrier.requests == 1; }));
    EXPECT_FALSE(screen->submit_button()->isEnabled());
    EXPECT_EQ(screen->submit_button()->text(), kit::tr_text("LOGIN_SIGNIN_BUSY"));
    EXPECT_EQ(status(), kit::tr_text("LOGIN_CONNECTING"));
    EXPECT_EQ(status_colour(), kit::colour::grey_500);

    press_enter(screen->password_field());
    click_submit();
    QTest::qWait(50);
    barrier.release();
    await_outcome();
    QTest::qWait(50);

    EXPECT_EQ(barrier.requests, 1);
    EXPECT_EQ(handed_over, 1);
    EXPECT_TRUE(auth->is_authenticated());
    const auto remembered = store::load(world.folders);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->email, AuthService::DEMO_EMAIL);
    EXPECT_EQ(remembered->password, AuthService::DEMO_PASSWORD);
    // Nothing more happens on the form until the main window takes the page.
    EXPECT_FALSE(screen->submit_button()->isEnabled());
    click_submit();
    EXPECT_EQ(handed_over, 1);
}

TEST_F(LoginScreenTest, TheRememberBoxCountsAsItStandsWhenTheAnswerArrives) {
    enum class Meanwhile { nothing, untick, to_signup };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool remembered;
    };
    const std::vector<Case> cases{
        {"left ticked", Meanwhile::nothing, true},
        {"unticked while waiting", Meanwhile::untick, false},
        {"switched to sign-up while waiting", Meanwhile::to_signup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store::save(world.folders, "earlier@example.org", "earlier-password"));
        Barrier barrier{world, "token"};
        open_screen();
        ASSERT_TRUE(screen->remember_checkbox()->isChecked());
        type(screen->email_field(), AuthService::DEMO_EMAIL);
        type(screen->password_field(), AuthService::DEMO_PASSWORD);
        click_submit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return barrier.requests == 1; }));
        if (c.meanwhile == Meanwhile::untick) QTest::mouseClick(screen->remember_checkbox(), Qt::LeftButton);
        if (c.meanwhile == Meanwhile::to_signup) click_toggle();
        barrier.release();
        await_outcome();
        world.faults.lift_all();

        EXPECT_EQ(handed_over, 1);
        EXPECT_EQ(store::has_stored(world.folders), c.remembered);
        if (c.remembered) {
            EXPECT_EQ(store::load(world.folders)->email, AuthService::DEMO_EMAIL);
        }
        handed_over = 0;
        auth->sign_out();
    }
}

TEST_F(LoginScreenTest, AFailedSignInShowsWhyInRedAndLeavesTheRememberedPair) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        std::function<void(const std::string&)> check_text;
        int unreachable;
        /// The service asked for a pause, so the next submit waits for it.
        bool held = false;
    };
    const std::vector<Case> cases{
        {"wrong password", std::nullopt, [](const std::string& text) { EXPECT_FALSE(text.empty()); }, 0},
        {"no connection", Fault{.kind = Fault::Kind::absent},
         [](const std::string& text) { EXPECT_THAT(text, testing::StartsWith("Connection error: ")); }, 1},
        {"too many attempts", sandbox::throttled(1),
         [](const std::string& text) {
             EXPECT_EQ(text, t("LOGIN_TOO_MANY_ATTEMPTS", {{"wait", "60 s"}}));
         },
         0, true},
    };
    ASSERT_TRUE(store::save(world.folders, AuthService::DEMO_EMAIL, "what-was-remembered"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) world.faults.inject("token", *c.fault);
        unreachable = 0;
        open_screen();
        type(screen->password_field(), "not-the-password");
        click_submit();
        await_outcome();
        world.faults.lift_all();

        c.check_text(status().toStdString());
        EXPECT_EQ(status_colour(), kit::colour::red);
        EXPECT_EQ(screen->submit_button()->isEnabled(), !c.held);
        EXPECT_EQ(screen->submit_button()->text(), kit::tr_text("LOGIN_SIGNIN_BTN"));
        EXPECT_EQ(handed_over, 0);
        EXPECT_EQ(unreachable, c.unreachable);
        EXPECT_EQ(store::load(world.folders)->password, "what-was-remembered");
    }
    // The service's own words for a refusal reach the user unchanged.
    world.faults.inject("token", {.kind = Fault::Kind::fail,
                                  .code = 400,
                                  .output = R"({"error": "invalid_grant", "error_description": "Nope <b>x</b>"})"});
    open_screen();
    type(screen->password_field(), "x");
    click_submit();
    await_outcome();
    EXPECT_EQ(status(), "Nope <b>x</b>");
    EXPECT_EQ(screen->status_text()->textFormat(), Qt::PlainText);
}

TEST_F(LoginScreenTest, InputThatCannotBeSentIsRefusedInOrangeAndNothingLeaves) {
    struct Case {
        Mode mode;
        const char* email;
        const char* password;
        const char* confirmation;
        const char* key;  // null: it is sent
    };
    const std::vector<Case> cases{
        {Mode::signin, "   ", "secret", "", "LOGIN_ENTER_BOTH"},
        {Mode::signin, "a@b.org", "", "", "LOGIN_ENTER_BOTH"},
        {Mode::signin, "no-at-sign", "secret", "", nullptr},
        {Mode::signup, "", "", "", "LOGIN_REQUIRED"},
        {Mode::signup, "someone@example.org", "secret1", "", "LOGIN_PWD_MISMATCH"},
        {Mode::signup, "no-at-sign", "secret1", "secret1", "LOGIN_INVALID_EMAIL"},
        {Mode::signup, "someone@MailInator.COM ", "secret1", "secret1", "LOGIN_DISPOSABLE_EMAIL"},
        {Mode::signup, "someone@example.org", "12345", "12345", "LOGIN_PWD_TOO_SHORT"},
        {Mode::signup, "someone@example.org", "12345", "54321", "LOGIN_PWD_MISMATCH"},
        {Mode::signup, "someone@example.org", "123456", "123456", nullptr},
    };
    Barrier signin{world, "token"};
    Barrier signup{world, "signup"};
    signin.release();
    signup.release();
    open_screen();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.email} + " / " + c.password + " / " + c.confirmation);
        if (screen->mode() != c.mode) click_toggle();
        type(screen->email_field(), QString::fromUtf8(c.email));
        type(screen->password_field(), QString::fromUtf8(c.password));
        if (c.mode == Mode::signup) type(screen->password_confirm_field(), QString::fromUtf8(c.confirmation));
        const int sent = signin.requests + signup.requests;
        click_submit();
        if (c.key != nullptr) {
            EXPECT_EQ(status(), kit::tr_text(c.key));
            EXPECT_EQ(status_colour(), kit::colour::orange);
            EXPECT_FALSE(screen->in_flight());
        } else {
            await_outcome();
            EXPECT_EQ(signin.requests + signup.requests, sent + 1);
        }
    }
    EXPECT_EQ(handed_over, 0);

    // Enter submits from the password fields, never from the e-mail field.
    click_toggle();
    ASSERT_EQ(screen->mode(), Mode::signin);
    type(screen->email_field(), "");
    press_enter(screen->email_field());
    EXPECT_EQ(status(), "");
    press_enter(screen->password_field());
    EXPECT_EQ(status(), kit::tr_text("LOGIN_ENTER_BOTH"));
    click_toggle();
    press_enter(screen->password_confirm_field());
    EXPECT_EQ(status(), kit::tr_text("LOGIN_REQUIRED"));
}

TEST_F(LoginScreenTest, ANewAccountLeadsBackToSignInWithItsEmailAndThenSignsIn) {
    open_screen();
    click_toggle();
    ASSERT_EQ(screen->mode(), Mode::signup);
    EXPECT_EQ(screen->remember_checkbox(), nullptr);
    EXPECT_EQ(screen->submit_button()->text(), kit::tr_text("LOGIN_SIGNUP_BTN"));
    type(screen->email_field(), " new.user@example.org ");
    type(screen->password_field(), " spaced password ");
    type(screen->password_confirm_field(), " spaced password ");
    press_enter(screen->password_confirm_field());
    EXPECT_EQ(status(), kit::tr_text("LOGIN_SENDING"));
    await_outcome();

    const QString mailed = kit::tr_text("LOGIN_SIGNUP_MAIL_SENT", {{"email", "new.user@example.org"}});
    EXPECT_EQ(status(), mailed);
    EXPECT_EQ(status_colour(), kit::colour::green_400);
    EXPECT_EQ(world.auth.mails().size(), 1);
    EXPECT_TRUE(screen->submit_button()->isEnabled());
    EXPECT_EQ(screen->submit_button()->text(), kit::tr_text("LOGIN_SIGNUP_BTN"));
    EXPECT_FALSE(auth->is_authenticated());

    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->mode() == Mode::signin; }));
    EXPECT_EQ(screen->email_field()->text(), "new.user@example.org");
    EXPECT_EQ(screen->password_field()->text(), "");
    EXPECT_EQ(focused(), screen->password_field()->edit());
    // What the sign-up was told stays on the sign-in form, where the user reads it.
    EXPECT_EQ(status(), mailed);

    // Until its owner confirms the address, the service refuses it in its own words.
    type(screen->password_field(), " spaced password ");
    click_submit();
    await_outcome();
    EXPECT_EQ(status(), "Email not confirmed");
    EXPECT_EQ(handed_over, 0);
    world.auth.confirm_email("new.user@example.org");
    click_submit();
    await_outcome();
    EXPECT_EQ(handed_over, 1);
    EXPECT_EQ(auth->get_user_email(), "new.user@example.org");
}

TEST_F(LoginScreenTest, ASecondSignUpSaysWhetherAConfirmationWentOutAndAThrottledOneWhenToTryAgain) {
    ASSERT_TRUE(client().sign_up("late@example.org", "long enough").success);
    struct Step {
        const char* name;
        const char* email;
        Duration after;
        QString text;
        QColor colour;
        bool held;
    };
    const QString red_wait_minute = kit::tr_text("LOGIN_EMAIL_TOO_SOON", {{"wait", "60 s"}});
    const std::vector<Step> steps{
        // The answer for an address with a confirmed account is a stand-in, and nothing is sent to it.
        {"confirmed account", AuthService::DEMO_EMAIL, 0s,
         kit::tr_text("LOGIN_SIGNUP_NO_MAIL", {{"email", AuthService::DEMO_EMAIL}}), kit::colour::green_400, false},
        {"unconfirmed, a minute later", "late@example.org", 61s,
         kit::tr_text("LOGIN_SIGNUP_MAIL_SENT", {{"email", "late@example.org"}}), kit::colour::green_400, false},
        {"unconfirmed, at once again", "late@example.org", 0s, red_wait_minute, kit::colour::red, true},
        {"a third e-mail within the hour", "third@example.org", 0s,
         kit::tr_text("LOGIN_EMAIL_LIMIT", {{"wait", "60 min"}}), kit::colour::red, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock.sleep(step.after);
        open_screen();
        click_toggle();
        type(screen->email_field(), QString::fromUtf8(step.email));
        type(screen->password_field(), "long enough");
        type(screen->password_confirm_field(), "long enough");
        click_submit();
        await_outcome();
        EXPECT_EQ(status(), step.text);
        EXPECT_EQ(status_colour(), step.colour);
        EXPECT_EQ(screen->submit_button()->isEnabled(), !step.held);
        EXPECT_EQ(screen->submit_button()->text(), kit::tr_text("LOGIN_SIGNUP_BTN"));
        if (!step.held) continue;
        // No request until the pause is over, also from Enter or a new form of the same kind.
        const std::size_t sent = world.internet.history("signup").size();
        press_enter(screen->password_confirm_field());
        click_toggle();
        click_toggle();
        EXPECT_FALSE(screen->submit_button()->isEnabled());
        type(screen->email_field(), QString::fromUtf8(step.email));
        type(screen->password_field(), "long enough");
        type(screen->password_confirm_field(), "long enough");
        press_enter(screen->password_confirm_field());
        EXPECT_FALSE(screen->in_flight());
        EXPECT_EQ(world.internet.history("signup").size(), sent);
        EXPECT_EQ(status(), step.text);
    }
    EXPECT_EQ(world.auth.mails().size(), 2);
}

TEST_F(LoginScreenTest, AThrottledSignInSaysWhenToTryAgainInTheUsersLanguageAndSendsNothingUntilThen) {
    world.auth.set_rate_limits({.sign_in_burst = 2, .sign_in_refill = 1, .sign_in_window = 1h});
    open_screen();
    type(screen->email_field(), AuthService::DEMO_EMAIL);
    type(screen->password_field(), "not-the-password");
    for (int i = 0; i < 3; ++i) {
        click_submit();
        await_outcome();
    }
    EXPECT_EQ(status(), kit::tr_text("LOGIN_TOO_MANY_ATTEMPTS", {{"wait", "60 s"}}));
    EXPECT_EQ(status_colour(), kit::colour::red);
    EXPECT_FALSE(screen->submit_button()->isEnabled());
    EXPECT_EQ(unreachable, 0);
    const std::size_t sent = world.internet.history("token").size();
    EXPECT_EQ(sent, 3);

    set_language("fr");
    type(screen->password_field(), AuthService::DEMO_PASSWORD);
    press_enter(screen->password_field());
    EXPECT_FALSE(screen->in_flight());
    EXPECT_EQ(world.internet.history("token").size(), sent);
    EXPECT_EQ(status(), kit::tr_text("LOGIN_TOO_MANY_ATTEMPTS", {{"wait", "60 s"}}));
    EXPECT_THAT(status().toStdString(), testing::StartsWith("Trop de tentatives."));
    // The other kind of request is not held.
    click_toggle();
    EXPECT_TRUE(screen->submit_button()->isEnabled());
    EXPECT_EQ(handed_over, 0);
}

TEST_F(LoginScreenTest, TheRememberedPairFillsOnlyTheFirstSignInFormOfEachScreen) {
    ASSERT_TRUE(store::save(world.folders, "kept@example.org", "kept-password"));
    for (int screens = 0; screens < 2; ++screens) {
        open_screen();
        EXPECT_EQ(screen->email_field()->text(), "kept@example.org");
        EXPECT_EQ(screen->password_field()->text(), "kept-password");
        EXPECT_EQ(focused(), screen->password_field()->edit());
        EXPECT_TRUE(screen->remember_checkbox()->isChecked());

        click_toggle();
        EXPECT_EQ(screen->email_field()->text(), "");
        EXPECT_EQ(screen->password_field()->text(), "");
        EXPECT_NE(screen->password_confirm_field(), nullptr);
        click_toggle();
        EXPECT_EQ(screen->email_field()->text(), "");
        EXPECT_EQ(screen->password_field()->text(), "");
        EXPECT_TRUE(screen->remember_checkbox()->isChecked());
    }

    // A file that cannot be opened fills nothing but still ticks the box.
    write_file(store::store_path(world.folders), "{not json");
    open_screen();
    EXPECT_EQ(screen->email_field()->text(), "");
    EXPECT_EQ(focused(), screen->email_field()->edit());
    EXPECT_TRUE(screen->remember_checkbox()->isChecked());

    ASSERT_TRUE(store::clear(world.folders));
    open_screen();
    EXPECT_FALSE(screen->remember_checkbox()->isChecked());

    // Showing the form again gives one form, without what was typed.
    type(screen->email_field(), "typed@example.org");
    screen->show_form();
    screen->show_form();
    EXPECT_EQ(screen->email_field()->text(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->findChildren<kit::TextField*>().size() == 2; }));
}

TEST_F(LoginScreenTest, AnAnswerForAScreenThatIsGoneIsDropped) {
    Barrier barrier{world, "token"};
    open_screen();
    type(screen->email_field(), AuthService::DEMO_EMAIL);
    type(screen->password_field(), AuthService::DEMO_PASSWORD);
    click_submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return barrier.requests == 1; }));
    screen.reset();
    barrier.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return running_threads() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(handed_over, 0);
}

}  // namespace
}  // namespace zephyn
