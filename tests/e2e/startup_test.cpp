// The built executable, started as a user starts it, with a per-user folder of its own.
#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <gmock/gmock.h>

#include "config/processes.h"
#include "platform/environment.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/desktop_runner.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;

fs::path executable() {
    const fs::path self = platform::executable_path();
    return (self.parent_path() / "Zephyn").replace_extension(self.extension());
}

int occurrences(std::string_view text, std::string_view part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool on_windows() {
    return QSysInfo::productType() == "windows";
}

class Startup : public testing::Test {
protected:
    Startup() {
        platform::set_path_variable("LOCALAPPDATA", home.path);
        // Windows takes its ProgramData from the system, whatever the variable says.
        platform::set_path_variable("PROGRAMDATA", home.path / "ProgramData");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // On Linux this makes the test a user session of its own, so that a running client does not refuse it.
        platform::set_path_variable("XDG_RUNTIME_DIR", home.path);
    }

    fs::path log_file() const { return home.path / "Zephyn" / "logs" / "zephyn_flet.log"; }

    std::string log() const { return file_exists(log_file()) ? read_file(log_file()) : ""; }

    /// Waits for the log to hold `text`, followed by `then` where one is given, and returns the log.
    std::string await_log(std::string_view text, std::string_view then = {}) const {
        const auto holds = [&](const std::string& written) {
            const auto at = written.find(text);
            return at != std::string::npos && written.find(then, at + text.size()) != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!holds(log()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        return log();
    }

    TempFolder home;
};

TEST_F(Startup, RunsOncePerUserAndLogsItsStart) {
    const auto first = desktop_runner().spawn({path_text(executable())}, {});
    // The banner ends with the rule after the name: waiting for the name alone can read the log a line early.
    const std::string started = await_log("Starting Zephyn (Qt)", std::string(60, '='));
    const auto lines = split_lines(started);
    ASSERT_GE(lines.size(), 5U) << started;
    EXPECT_THAT(lines[0], HasSubstr(" | INFO    | core.crash_reporter | Crash reporter installed (dumps -> "));
    EXPECT_THAT(lines[1], testing::EndsWith(" | INFO    | __main__ | "));
    EXPECT_THAT(lines[2], testing::EndsWith(" | INFO    | __main__ | " + std::string(60, '=')));
    EXPECT_THAT(lines[3], testing::EndsWith(" | INFO    | __main__ | Starting Zephyn (Qt)"));
    EXPECT_THAT(lines[4], testing::EndsWith(" | INFO    | __main__ | " + std::string(60, '=')));
    EXPECT_TRUE(fs::is_directory(home.path / "Zephyn" / "crash"));
    for (const char* folder : {"temp", "data"}) EXPECT_TRUE(fs::is_directory(home.path / "Zephyn" / folder));

    if (on_windows()) {
        std::cout << "A second start under Windows waits for its message box to be dismissed, so it is not tried\n";
    } else {
        const ProcessResult second = desktop_runner().run({path_text(executable())}, 30s);
        EXPECT_TRUE(second.succeeded()) << second.failure;
        EXPECT_THAT(second.err, HasSubstr("O Zephyn VPN já está a correr."));
        // The first goes on writing; a second that went on would write its own start.
        const std::string after = log();
        for (const char* start : {"Crash reporter installed", "Starting Zephyn (Qt)"}) {
            EXPECT_EQ(occurrences(after, start), 1) << "The second instance wrote to the log:\n" << after;
        }
    }
    first->kill();
    EXPECT_TRUE(first->wait(30s));
}

TEST_F(Startup, QtsOwnOptionsOnTheCommandLineChangeNothing) {
    // Each names a platform plug-in that is nowhere, so a start whose Qt took it would end before its first window
    // and its icon.
    const std::string folder = path_text(home.path);
    const std::vector<Arguments> lines{{"-platform", "nonesuch"},
                                       {"--platform", "nonesuch", "-style", "nonesuch", "-stylesheet", folder},
                                       {"-platformpluginpath", folder, "-platform", "planted", "-reverse"}};
    for (const Arguments& options : lines) {
        SCOPED_TRACE(join(options, " "));
        Arguments command{path_text(executable())};
        command.insert(command.end(), options.begin(), options.end());
        const int shown = occurrences(log(), "Window icon");
        const auto client = desktop_runner().spawn(command, {});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (occurrences(log(), "Window icon") == shown && !client->exit_code() &&
               !contains(log(), "Not starting from") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        if (contains(log(), "Not starting from")) {
            client->kill();
            client->wait(30s);
            GTEST_SKIP() << "The client does not start from the build's folder here, as others could change it: "
                         << log();
        }
        EXPECT_FALSE(client->exit_code()) << "The start ended before its window:\n" << log();
        EXPECT_EQ(occurrences(log(), "Window icon"), shown + 1) << log();
        client->kill();
        EXPECT_TRUE(client->wait(30s));
    }
}

TEST_F(Startup, AProgramFolderThatOthersCouldChangeEndsTheStartBeforeAnyWork) {
    if (on_windows()) GTEST_SKIP() << "The refusal waits in its message box under Wine; the walk under Wine answers it";
    struct Case {
        const char* name;
        fs::perms extra;
        bool foreign_owner;
    };
    const Case cases[] = {{"group may write", fs::perms::group_write, false},
                          {"others may write", fs::perms::others_write, false},
                          {"another user owns it", fs::perms::none, true}};
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        const TempFolder program;
        // The program's folder is its executable's, which a link of any kind but a hard one would not move.
        const fs::path copy = program.path / "Zephyn";
        std::error_code no_link;
        fs::create_hard_link(executable(), copy, no_link);
        if (no_link) fs::copy_file(executable(), copy);
        fs::permissions(program.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec | given.extra);
        if (given.foreign_owner &&
            !get_process_runner().run({"chown", "65534", path_text(program.path)}, 30s).succeeded()) {
            std::cout << "Only root can hand a folder to another user, so that case is not tried\n";
            continue;
        }
        const std::size_t before = log().size();

        const ProcessResult result = desktop_runner().run({path_text(copy)}, 15s);
        EXPECT_TRUE(result.exited()) << result.failure;
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_THAT(result.err, HasSubstr(path_text(program.path)));
        EXPECT_THAT(result.err, HasSubstr("Program Files"));
        const std::string logged = log().substr(before);
        EXPECT_THAT(logged, HasSubstr("Not starting from " + path_text(program.path))) << logged;
        // The page never began: no window, no child and no firewall rule come before it.
        EXPECT_THAT(logged, Not(HasSubstr("Window icon"))) << logged;
    }
}

TEST_F(Startup, ALogThatCannotBeOpenedEndsTheStartWithStatusOne) {
    create_folders(home.path / "Zephyn");
    write_file(home.path / "Zephyn" / "logs", "a file where the folder belongs");
    const ProcessResult result = desktop_runner().run({path_text(executable())}, 60s);
    EXPECT_TRUE(result.exited()) << result.failure;
    EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
}  // namespace zephyn
