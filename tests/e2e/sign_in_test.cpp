// The built executable on a desktop of its own, against the sandbox's server at the address that the development
// build is made for: a user signs in with real key presses, the next start signs them in by itself, and the window
// goes to the tray, comes back and quits as the user asks.
#include "tests/e2e/client_desktop.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

class SignIn : public ClientOnDesktop {};

TEST_F(SignIn, TheDemoUserSignsInWithTheKeyboardAndTheNextStartRestoresIt) {
    start_client();
    ASSERT_NO_FATAL_FAILURE(sign_in());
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
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::optional<std::pair<int, int>> icon = tray_icon(TITLE);
    ASSERT_TRUE(icon) << "The tray host took in no icon";

    ASSERT_TRUE(close_window(window));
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
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(close_window(window));
    expect_quit(std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace zephyn
