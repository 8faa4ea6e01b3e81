// The built executable's walk, as a user takes it with the mouse and keys: connect, switch servers and
// disconnect, in full mode and in split mode; afterwards the machine holds nothing of the program's.
#include "tests/e2e/client_desktop.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

using namespace spots;

class ConnectionWalk : public ClientOnDesktop {
protected:
    std::size_t lines(std::string_view text) const {
        const std::string all = log();
        std::size_t found = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
        return found;
    }
    /// The tunnel service that runs on the sandbox's machine, if one does.
    std::optional<std::string> tunnel() const {
        for (const std::string& left : leftovers()) {
            if (left.starts_with("service ")) return left.substr(8);
        }
        return std::nullopt;
    }
};

TEST_F(ConnectionWalk, ConnectSwitchAndDisconnectInBothModesLeaveTheMachineClean) {
    // The advisor that a split connect opens would cover the list; it stays shut.
    create_folders(home.path / "Zephyn");
    write_file(home.path / "Zephyn" / "settings.json", R"({"hide_split_mode_warning": true})");
    // Split mode sends the listed programs through the VPN, and connects only with one listed.
    write_file(home.path / "Zephyn" / "split_apps.json",
               R"({"version": 1, "entries": [{"kind": "exe", "path": "C:\\Apps\\browser.exe", "enabled": true}]})");
    start_client();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(await_log("Startup cleanup:")) << "the clean-up of an earlier run did not end";

    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "split mode" : "full mode");
        ASSERT_TRUE(click(window, split ? SPLIT_X : FULL_X, MODE_Y));
        // The connect's last step, then its commit.
        const char* hardened = split ? R"("kind": "healthy")" : "IPv6 internet kill (full)";
        const std::size_t hardenings = lines(hardened);
        ASSERT_TRUE(pick_country(window, 0));
        ASSERT_TRUE(await([&] { return lines(hardened) > hardenings; }, 90s)) << log();
        const std::string first = tunnel().value_or("");
        EXPECT_THAT(first, testing::StartsWith("Zephyn_BR"));
        std::this_thread::sleep_for(1s);

        ASSERT_TRUE(pick_country(window, 1));
        EXPECT_TRUE(await_log("dispatch state=connected current=BR target=DE", split ? 2 : 1)) << log();
        EXPECT_TRUE(await([&] { return tunnel().value_or("").starts_with("Zephyn_DE"); }, 90s)) << log();
        std::this_thread::sleep_for(1s);

        ASSERT_TRUE(click(window, BUTTON_X, BUTTON_Y));
        EXPECT_TRUE(await([&] { return leftovers().empty(); }, 90s)) << testing::PrintToString(leftovers());
        EXPECT_THAT(temporary_files(), IsEmpty());
        std::this_thread::sleep_for(1s);
    }
}

}  // namespace
}  // namespace zephyn
