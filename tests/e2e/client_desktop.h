// The built executable on a desktop of its own, against the sandbox's server at the address that the development
// build is made for, with a per-user folder of its own. Linux only; the Windows build has its own walk.
#pragma once

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "platform/environment.h"
#include "support/files.h"
#include "support/http.h"
#include "support/json.h"
#include "support/text.h"
#include "tests/harness/desktop.h"
#include "tests/harness/desktop_runner.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"
#include "ui/shell/window_geometry.h"

namespace zephyn {

/// Where the development build looks for its backend.
constexpr std::uint16_t BACKEND_PORT = 27800;
constexpr const char* TITLE = "Zephyn";

class ClientOnDesktop : public testing::Test {
protected:
    void SetUp() override {
        if (QSysInfo::productType() == "windows") GTEST_SKIP() << "Drives an X desktop; ./dev windows has its own";
        if (const auto missing = desktop_missing()) GTEST_SKIP() << *missing;
        desktop = std::make_unique<VirtualDesktop>();
        sandbox = std::make_unique<SandboxServerProcess>(BACKEND_PORT);
        ASSERT_TRUE(sandbox->listening())
            << "The sandbox's server did not come up at 127.0.0.1:" << BACKEND_PORT << "; another may hold the port";
        platform::set_path_variable("LOCALAPPDATA", home.path);
        // Windows takes its ProgramData from the system, whatever the variable says.
        platform::set_path_variable("PROGRAMDATA", home.path / "ProgramData");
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

    void start_client() { client = desktop_runner().spawn({path_text(beside_tests("Zephyn"))}, {}); }

    /// Types the demo account into the login screen, as a user would, and waits for the main window to settle: until
    /// the X server holds it at its own size and place, a click lands where the program has drawn nothing yet. The
    /// window is then `window`.
    void sign_in() {
        ASSERT_TRUE(await_log("Window icon set")) << log();
        std::optional<std::string> shown;
        ASSERT_TRUE(await([&] { return (shown = visible_window(TITLE)).has_value(); })) << "No window\n"
                                                                                        << log() << client_stacks();
        window = *shown;
        // The e-mail field has the focus; the password field is next.
        ASSERT_TRUE(type_sign_in(window, "demo@zephyn.test", "demo-password"));
        ASSERT_TRUE(await_log("MainWindow shown for demo@zephyn.test")) << log() << client_stacks();
        // Sized and centred once more a moment after it is shown.
        ASSERT_TRUE(await_log("Window geometry re-applied")) << log() << client_stacks();
        std::optional<WindowGeometry> before;
        ASSERT_TRUE(await([&] {
            const std::optional<WindowGeometry> now = window_geometry(window);
            const bool settled = now && now == before && now->width == MAIN_WINDOW_SIZE.width() &&
                                 now->height == MAIN_WINDOW_SIZE.height();
            before = now;
            if (!settled) std::this_thread::sleep_for(200ms);
            return settled;
        })) << "The main window did not settle at its size: "
            << (before ? fmt::format("{}x{} at {},{}", before->width, before->height, before->x, before->y) : "none")
            << "\n"
            << log();
    }

    /// The stack of each of the client's threads, for a failure where it seems stuck.
    std::string client_stacks() const {
        if (!client || client->exit_code()) return "\n(the client has ended)";
        const ProcessResult stacks = get_process_runner().run(
            {"gdb", "-p", std::to_string(client->pid()), "-batch", "-ex", "thread apply all bt"}, 120s);
        if (!stacks.exited()) return "\n(no stacks: " + stacks.failure + ")";
        return "\nThe client's threads:\n" + stacks.out;
    }

    /// Waits for the client to end after a quit, within quit's deadline and a margin for the polling.
    void expect_quit(std::chrono::steady_clock::time_point asked) {
        ASSERT_TRUE(client->wait(10s)) << log();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3500ms);
        EXPECT_EQ(client->exit_code(), 0);
        EXPECT_THAT(log(), testing::HasSubstr("Quit: teardown settled — forcing process exit"));
        client.reset();
    }

    /// What the client has left on the sandbox's machine and at its backend.
    std::vector<std::string> leftovers() const { return sandbox->leftovers(); }
    /// The files in the client's temporary folder, where a tunnel's key file would be.
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> names;
        const fs::path temp = home.path / "Zephyn" / "temp";
        if (!fs::is_directory(temp)) return names;
        for (const auto& entry : fs::directory_iterator{temp}) names.push_back(path_text(entry.path().filename()));
        return names;
    }

    TempFolder home;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<SandboxServerProcess> sandbox;
    std::shared_ptr<ChildProcess> client;
    /// The client's window, once signed in.
    std::string window;
};

}  // namespace zephyn
