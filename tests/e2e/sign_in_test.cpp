// The built executable on a desktop of its own, against the sandbox's server at the address that the development
// build is made for: a user signs in with real key presses, the next start signs them in by itself, and the window
// goes to the tray, comes back and quits as the user asks.
#include <QString>
#include <QSysInfo>

#include <gmock/gmock.h>

#include "platform/environment.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/desktop.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

/// Where the development build looks for its backend.
constexpr std::uint16_t BACKEND_PORT = 47800;
constexpr const char* TITLE = "Zephyn";

class SignIn : public testing::Test {
protected:
    void SetUp() override {
        if (QSysInfo::productType() == "windows") GTEST_SKIP() << "Drives an X desktop; ./dev windows has its own";
        if (const auto missing = desktop_missing()) GTEST_SKIP() << *missing;
        desktop = std::make_unique<VirtualDesktop>();
        sandbox = std::make_unique<SandboxServerProcess>(BACKEND_PORT);
        platform::set_path_variable("LOCALAPPDATA", home.path);
        platform::set_path_variable("XDG_RUNTIME_DIR", home.path);
        const std::string tools = path_text(beside_tests("relay-tools"));
        qputenv("PATH", QByteArray::fromStdString(tools + ":" + qgetenv("PATH").toStdString()));
    }

    void TearDown() override {
        if (client) client->kill();
        sandbox.reset();
        desktop.reset();
    }

    static bool await(const std::function<bool()>& done, Duration limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::string log() const {
        const fs::path file = home.path / "Zephyn" / "logs" / "zephyn_flet.log";
        return file_exists(file) ? read_file(file) : "";
    }
    bool await_log(std::string_view text, std::size_t count = 1) const {
        return await([&] {
            const std::string all = log();
            std::size_t found = 0;
            for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
            return found >= count;
        });
    }

    void start_client() { client = get_process_runner().spawn({path_text(beside_tests("Zephyn"))}, {}); }

    /// Types the demo account into the login screen, as a user would.
    void sign_in() const {
        ASSERT_TRUE(await_log("Window icon set")) << log();
        std::optional<std::string> window;
        ASSERT_TRUE(await([&] { return (window = visible_window(TITLE)).has_value(); })) << "No window";
        // The e-mail field has the focus; the password field is next.
        ASSERT_TRUE(type_sign_in(*window, "demo@zephyn.test", "demo-password"));
        ASSERT_TRUE(await_log("MainWindow shown for demo@zephyn.test")) << log();
    }

    /// Waits for the client to end after a quit, within quit's deadline and a margin for the polling.
    void expect_quit(std::chrono::steady_clock::time_point asked) {
        ASSERT_TRUE(client->wait(10s)) << log();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3500ms);
        EXPECT_EQ(client->exit_code(), 0);
        EXPECT_THAT(log(), HasSubstr("Quit: teardown settled — forcing process exit"));
        client.reset();
    }

    TempFolder home;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<SandboxServerProcess> sandbox;
    std::shared_ptr<ChildProcess> client;
};

TEST_F(SignIn, TheDemoUserSignsInWithTheKeyboardAndTheNextStartRestoresIt) {
    start_client();
    sign_in();
    const std::string first = log();
    EXPECT_THAT(first, HasSubstr("SlotManager wired to controller"));
    EXPECT_THAT(first, testing::Not(HasSubstr("Session restored")));
    client->kill();
    ASSERT_TRUE(client->wait(30s));

    start_client();
    ASSERT_TRUE(await_log("MainWindow shown for demo@zephyn.test", 2)) << log();
    const std::string second = log().substr(first.size());
    EXPECT_THAT(second, HasSubstr("Session restored: demo@zephyn.test"));
    EXPECT_LT(second.find("Session restored"), second.find("MainWindow shown for"));
}

/// Under a tray host, closing the window hides it behind the icon, whose menu brings it back and quits.
TEST_F(SignIn, TheTrayHoldsTheClosedWindowBringsItBackAndQuitsWithinTheDeadline) {
    desktop->start_tray_host();
    start_client();
    sign_in();
    const std::optional<std::pair<int, int>> icon = tray_icon(TITLE);
    ASSERT_TRUE(icon) << "The tray host took in no icon";

    ASSERT_TRUE(close_window(visible_window(TITLE).value()));
    ASSERT_TRUE(await([&] { return !visible_window(TITLE); }, 10s)) << "The closed window is still shown";
    EXPECT_FALSE(client->exit_code());
    // The first hide tells the user where the program went, once.
    const fs::path settings = home.path / "Zephyn" / "settings.json";
    EXPECT_TRUE(await([&] { return file_exists(settings) && contains(read_file(settings), "tray_balloon_shown"); }));

    ASSERT_TRUE(tray_menu(*icon, "Down"));  // "Open Zephyn"
    ASSERT_TRUE(await([&] { return visible_window(TITLE).has_value(); }, 10s)) << "The window did not come back";

    ASSERT_TRUE(tray_menu(*icon, "Up"));  // "Quit"
    expect_quit(std::chrono::steady_clock::now());
    EXPECT_THAT(log(), HasSubstr("Quit from tray"));
}

/// With no icon to come back by, a closed window would be out of reach: closing it ends the program.
TEST_F(SignIn, WithoutATrayClosingTheWindowQuits) {
    start_client();
    sign_in();
    ASSERT_TRUE(close_window(visible_window(TITLE).value()));
    expect_quit(std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace zephyn
