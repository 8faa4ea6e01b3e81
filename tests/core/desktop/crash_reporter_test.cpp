#include "core/desktop/crash_reporter.h"

#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "config/settings.h"
#include "platform/environment.h"
#include "platform/raw_text.h"
#include "support/failure.h"
#include "support/process.h"
#include "support/text.h"
#include "support/thread.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Stands still at 2026-12-29 03:15:00.25 UTC.
class StoppedClock final : public Clock {
public:
    Instant now() const override { return {}; }
    WallTime wall() const override { return WallTime{1798514100s} + 250ms; }
    bool sleep_until(Instant, std::stop_token) override { return true; }
};

[[gnu::noinline]] std::exception_ptr thrown(const std::string& message) {
    try {
        throw std::runtime_error{message};
    } catch (...) {
        return std::current_exception();
    }
}

// gtest's own regular expressions are too plain on Windows.
MATCHER_P(Contains, pattern, "contains a match of " + std::string{pattern}) {
    return std::regex_search(arg, std::regex{pattern});
}

ThreadHook current_thread_hook() {
    ThreadHook hook = set_thread_hook(nullptr);
    set_thread_hook(hook);
    return hook;
}

std::vector<fs::path> dumps_in(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator{folder, ignored}) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string program(const std::string& name) {
    const fs::path self = platform::executable_path();
    return path_text((self.parent_path() / name).replace_extension(self.extension()));
}

class CrashReporter : public testing::Test {
protected:
    ~CrashReporter() override {
        set_thread_hook(_thread_hook);
        std::set_terminate(_terminate_handler);
    }

    std::string dump(const fs::path& path) const { return read_file(path); }

    LogCapture log;
    TempFolder disk;
    const Folders folders = Folders::create(disk.path, disk.path, disk.path / "ProgramData");
    const fs::path crash_folder = folders.USER_RUNTIME_ROOT / "crash";
    const fs::path log_file = folders.LOGS_DIR / "zephyn_flet.log";
    StoppedClock clock;

private:
    const ThreadHook _thread_hook = current_thread_hook();
    const std::terminate_handler _terminate_handler = std::get_terminate();
};

TEST_F(CrashReporter, ADumpHoldsItsHeaderTheTraceAndTheLogTailWithCrLfBreaks) {
    write_file(log_file, "first line\nlast line\n");
    const auto path = write_crash_dump(folders, clock, thrown("disk\nfull"), "worker");

    ASSERT_TRUE(path);
    EXPECT_EQ(*path, crash_folder / "crash_20261229_031500.txt");
    const std::string text = dump(*path);
    EXPECT_EQ(with_crlf(text), text) << "a line break other than CR LF";
    EXPECT_THAT(text, EndsWith("--- log tail ---\r\nfirst line\r\nlast line\r\n"));
    const std::vector<std::string> lines = split(text, "\r\n");
    ASSERT_GT(lines.size(), 12U);
    const std::vector<std::string> header{lines.begin(), lines.begin() + 11};
    EXPECT_THAT(header, ElementsAre("Zephyn — crash report",
                                    "=====================", "time_utc   : 2026-12-29T03:15:00.250000+00:00",
                                    "version    : " + std::string{APP_VERSION}, Contains("^platform   : .+$"),
                                    Contains("^runtime    : [0-9]+\\.[0-9]+\\.[0-9]+$"), "thread     : worker",
                                    "exception  : std::runtime_error: disk", "full", "", "--- traceback ---"));
    // The calls that led to the throw, outermost first, this test's own among them, and last the failure.
    EXPECT_EQ(lines.at(11), "The stack at the throw, outermost call first:");
    EXPECT_THAT(text, HasSubstr("desktop_tests"));
    EXPECT_THAT(text, HasSubstr("std::runtime_error: disk\r\nfull\r\n\r\n--- log tail ---"));
    EXPECT_THAT(log.text(), HasSubstr("ERROR   | core.crash_reporter | Crash dump written: " + path_text(*path)));
}

// The standard library throws these from inside itself, where a wrong call of ours ends up.
TEST_F(CrashReporter, TheStandardLibrarysOwnThrowsKeepTheStackOfTheCallThatWentWrong) {
    const std::function<void()> nothing;
    const std::vector<int> empty;
    const std::string text = "text";
    const struct {
        std::function<void()> mistake;
        std::string exception;
    } cases[] = {
        {[&] { nothing(); }, "exception  : std::bad_function_call: bad_function_call"},
        {[&] { (void)empty.at(2); },
         "exception  : std::out_of_range: vector::_M_range_check: __n (which is 2) >= "
         "this->size() (which is 0)"},
        {[&] { (void)text.substr(5); },
         "exception  : std::out_of_range: basic_string::substr: __pos (which is 5) > "
         "this->size() (which is 4)"},
        {[&] { (void)std::stoi("many"); }, "exception  : std::invalid_argument: stoi"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.exception);
        std::exception_ptr failure;
        try {
            row.mistake();
        } catch (...) {
            failure = std::current_exception();
        }
        const auto path = write_crash_dump(folders, clock, failure, "worker");
        ASSERT_TRUE(path);
        const std::string dumped = dump(*path);
        EXPECT_THAT(dumped, HasSubstr("\r\n" + row.exception + "\r\n"));
        EXPECT_THAT(dumped, HasSubstr("--- traceback ---\r\nThe stack at the throw, outermost call first:\r\n"));
        EXPECT_THAT(dumped, HasSubstr("desktop_tests"));
        remove_file(*path);
    }
}

TEST_F(CrashReporter, TheThreadLineNamesTheWriterWhenNoNameIsGivenAndAnEmptyMessageLeavesTheColon) {
    const auto unnamed = write_crash_dump(folders, clock, thrown(""));
    std::optional<fs::path> on_worker;
    run_as_thread("speed-test", [&] { on_worker = write_crash_dump(folders, clock, thrown(""), ""); });

    ASSERT_TRUE(unnamed && on_worker);
    EXPECT_THAT(dump(*unnamed), HasSubstr("\r\nthread     : MainThread\r\nexception  : std::runtime_error: \r\n"));
    EXPECT_THAT(dump(*on_worker), HasSubstr("\r\nthread     : speed-test\r\n"));
}

TEST_F(CrashReporter, DumpsInOneSecondEachKeepTheirOwnFile) {
    constexpr int WRITERS = 8;
    // Plain threads: with MinGW's C++ library, waiting for a Thread can miss its end and hang (see crasher.cpp).
    std::vector<std::thread> writers;
    writers.reserve(WRITERS);
    for (int i = 0; i < WRITERS; ++i) {
        writers.emplace_back([this, i] { write_crash_dump(folders, clock, thrown(fmt::format("failure {}", i))); });
    }
    for (std::thread& writer : writers) writer.join();

    const std::vector<fs::path> found = dumps_in(crash_folder);
    ASSERT_EQ(found.size(), WRITERS);
    EXPECT_EQ(found.front().filename(), "crash_20261229_031500.txt");
    std::set<std::string> messages;
    for (const fs::path& path : found) {
        EXPECT_THAT(path_text(path.filename()), Contains("^crash_20261229_031500(_[2-8])?\\.txt$"));
        const std::string text = dump(path);
        EXPECT_THAT(text, EndsWith("--- log tail ---\r\n(log file not found)\r\n"));
        const std::size_t at = text.find("exception  : std::runtime_error: failure ");
        ASSERT_NE(at, std::string::npos);
        messages.insert(text.substr(at, text.find('\r', at) - at));
    }
    EXPECT_EQ(messages.size(), WRITERS) << "one failure per file";
}

TEST_F(CrashReporter, TheLogTailIsTheLastLinesAsText) {
    std::string long_log;
    for (int i = 0; i < 250; ++i) long_log += fmt::format("line {}\n", i);
    std::string last_200 = "line 50";
    for (int i = 51; i < 250; ++i) last_200 += fmt::format("\nline {}", i);
    const struct {
        std::optional<std::string> log;
        std::string tail;
    } cases[] = {
        {std::nullopt, "(log file not found)"},
        {"", ""},
        {"one\ntwo", "one\ntwo"},
        {"one\r\ntwo\r\n", "one\ntwo"},
        {"bad \xff byte\rnext", "bad \xEF\xBF\xBD byte\nnext"},
        {long_log, last_200},
        // A line that quoted a server's answer gives up its secrets to the dump.
        {"WARNING | heartbeat: HTTP 500 {\"refresh_token\": \"r-1\"}\nPrivateKey = aGVsbG8=",
         "WARNING | heartbeat: HTTP 500 {\"refresh_token\": \"[removed]\"}\nPrivateKey = [removed]"},
    };
    for (const auto& row : cases) {
        remove_file(log_file);
        if (row.log) write_file(log_file, *row.log);
        EXPECT_EQ(log_tail(folders), row.tail) << row.log.value_or("(none)");
    }
    remove_file(log_file);
    create_folders(log_file);
    EXPECT_THAT(log_tail(folders), StartsWith("(could not read log: "));
}

TEST_F(CrashReporter, TheThreadHookDumpsAndCallsOnToThePreviousHookWhoseThrowIsIgnored) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "crash folder blocked");
        std::vector<std::string> previous_saw;
        set_thread_hook([&](std::exception_ptr failure, const std::string& name) {
            previous_saw.push_back(name + ": " + failure_message(failure));
            throw std::logic_error{"the previous hook failed too"};
        });
        std::error_code ignored;
        fs::remove_all(crash_folder, ignored);
        if (!writable) write_file(crash_folder, "in the way");

        install_crash_reporter(folders, clock);
        EXPECT_FALSE(run_as_thread("doomed", [] { throw std::runtime_error{"gave up"}; }));

        EXPECT_THAT(previous_saw, ElementsAre("doomed: gave up"));
        EXPECT_THAT(log.text(), HasSubstr("INFO    | core.crash_reporter | Crash reporter installed (dumps -> " +
                                          path_text(crash_folder) + ")"));
        if (writable) {
            const std::vector<fs::path> found = dumps_in(crash_folder);
            ASSERT_EQ(found.size(), 1U);
            EXPECT_THAT(dump(found[0]), AllOf(HasSubstr("thread     : doomed\r\n"),
                                              HasSubstr("exception  : std::runtime_error: gave up\r\n")));
            remove_file(found[0]);
        } else {
            EXPECT_TRUE(fs::is_regular_file(crash_folder));
            EXPECT_EQ(write_crash_dump(folders, clock, thrown("again")), std::nullopt);
            EXPECT_THAT(log.text(),
                        HasSubstr("ERROR   | core.crash_reporter | crash_reporter: failed to write dump\n"));
            remove_file(crash_folder);
        }
    }
}

TEST(FaultLog, WritesTimesAndAddressesWithoutTheCalendarOfTheCRunTime) {
    const struct {
        std::int64_t epoch_seconds;
        std::string text;
    } cases[] = {
        {0, "1970-01-01 00:00:00 UTC"},
        {951782399, "2000-02-28 23:59:59 UTC"},
        {951782400, "2000-02-29 00:00:00 UTC"},
        {1798514100, "2026-12-29 03:15:00 UTC"},
    };
    for (const auto& row : cases) EXPECT_EQ(platform::RawText{}.utc_time(row.epoch_seconds).view(), row.text);
    platform::RawText text;
    text.hex(0x1a2b).hex(0x1a2b, false).hex(0, false);
    EXPECT_EQ(text.view(), "0x0000000000001a2b0x1a2b0x0");
}

// The rest run a child that really fails, and read what it left behind.
class FailingChild : public CrashReporter {
protected:
    /// Its exit code.
    std::optional<int> run(const std::string& act) {
        const auto child = get_process_runner().spawn({program("crasher"), act}, {.working_dir = disk.path});
        child->wait(60s);
        return child->exit_code();
    }
};

TEST_F(FailingChild, AnUncaughtExceptionLeavesADumpWithItsThreadTraceAndLogTail) {
    const struct {
        std::string act;
        std::string thread;
        std::string message;
        bool process_survives;
    } cases[] = {
        {"throw-thread", "doomed-worker", "the worker gave up", true},
        {"throw-main", "MainThread", "the main thread gave up", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.act);
        remove_file(log_file);
        const std::optional<int> exit_code = run(row.act);
        ASSERT_TRUE(exit_code);
        EXPECT_EQ(exit_code == 0, row.process_survives) << *exit_code;

        const std::vector<fs::path> found = dumps_in(crash_folder);
        ASSERT_EQ(found.size(), 1U);
        const std::string text = dump(found[0]);
        EXPECT_THAT(text, HasSubstr("\r\nthread     : " + row.thread + "\r\n"));
        EXPECT_THAT(text, HasSubstr("\r\nexception  : std::runtime_error: " + row.message + "\r\n"));
        EXPECT_THAT(text, HasSubstr("--- traceback ---\r\nThe stack at the throw, outermost call first:\r\n"));
        EXPECT_THAT(text, HasSubstr("crasher"));
        EXPECT_THAT(text, HasSubstr(" | INFO    | crasher | about to " + row.act + "\r\n"));
        EXPECT_THAT(text, Not(HasSubstr("Crash dump written")));
        EXPECT_THAT(read_file(log_file), HasSubstr("Crash dump written: " + path_text(found[0])));
        remove_file(found[0]);
    }
    // The abort that ends an uncaught exception is a fatal fault too.
    EXPECT_THAT(read_file(folders.LOGS_DIR / "faulthandler.log"), HasSubstr("Fatal fault: aborted (SIGABRT)"));
}

TEST_F(FailingChild, AFaultWritesItsKindAndTheStackOfEveryThread) {
    const std::optional<int> exit_code = run("fault");
    ASSERT_TRUE(exit_code);
    EXPECT_NE(exit_code, 0);

    const std::string report = read_file(folders.LOGS_DIR / "faulthandler.log");
    EXPECT_THAT(report, Contains("^Fatal fault: [a-z ]+ \\([^)]+\\)[ ,a-z]+ address 0x0000000000000018\n"
                                 "Time: 20[0-9-]+ [0-9:]+ UTC\nProcess [0-9]+\n\n"));
    EXPECT_THAT(
        report,
        Contains("\nCurrent thread [0-9]+ \"doomed-faulter\" \\(most recent call first\\):\n([^\n]+\n)*[^\n]*crasher"));
    EXPECT_THAT(report,
                Contains("\nThread [0-9]+ \"idle-waiter\" \\(most recent call first\\):\n([^\n]+\n)*[^\n]*crasher"));
    const std::size_t threads = split(report, "(most recent call first)").size() - 1;
    EXPECT_GE(threads, 3U) << "the main thread, the faulting one and the waiting one";
    EXPECT_THAT(dumps_in(crash_folder), IsEmpty()) << "a fault is not an exception";
}

}  // namespace
}  // namespace zephyn
