#include "support/process.h"

#include <gmock/gmock.h>

#include "config/processes.h"
#include "platform/environment.h"
#include "support/text.h"
#include "support/thread.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

using Outcome = ProcessResult::Outcome;
using Status = ChildProcess::Line::Status;

std::string puppet() {
    const fs::path self = platform::executable_path();
    return path_text((self.parent_path() / "puppet").replace_extension(self.extension()));
}

TEST(Process, ArgumentsArriveUnchangedAndBothOutputsComeBack) {
    const auto result = get_process_runner().run({puppet(), "arguments", "a b", "", R"("; rm \"$x\)", "&|>"}, 30s);
    EXPECT_EQ(result.exit_code, 7);
    EXPECT_EQ(console_text(result.out), "[a b]\n[]\n[\"; rm \\\"$x\\]\n[&|>]\n");
    EXPECT_EQ(result.err, "complaint");
}

TEST(Process, FullPipesDoNotStallTheChild) {
    const auto result = get_process_runner().run({puppet(), "flood"}, 30s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.out.size(), 1U << 20);
    EXPECT_EQ(result.err.size(), 1U << 20);
}

TEST(Process, TellsApartTheWaysOfNotFinishing) {
    ProcessRunner& runner = get_process_runner();
    const TempFolder folder;
    write_file(folder.path / "text.exe", "");

    EXPECT_EQ(runner.run({"no-such-program"}, 30s).outcome, Outcome::not_found);
    EXPECT_EQ(runner.run({path_text(folder.path / "missing.exe")}, 30s).outcome, Outcome::not_found);
    EXPECT_EQ(runner.run({path_text(folder.path / "text.exe")}, 30s).outcome, Outcome::failed);
    EXPECT_THROW(runner.spawn({"no-such-program"}, {}), SpawnError);

    const Instant start = get_clock().now();
    EXPECT_EQ(runner.run({puppet(), "sleep"}, 100ms).outcome, Outcome::timed_out);
    const std::stop_source stop;
    start_thread("cancel", [stop] { get_clock().sleep(100ms) && stop.request_stop(); });
    EXPECT_EQ(runner.run({puppet(), "sleep"}, 50s, stop.get_token()).outcome, Outcome::cancelled);
    EXPECT_LT(get_clock().now() - start, 25s);
}

TEST(Process, ALongLivedChildServesSeveralThreads) {
    const TempFolder folder;
    create_folders(folder.path / "home");
    std::shared_ptr<ChildProcess> child;
    start_thread("starter", [&] {
        child = get_process_runner().spawn({puppet(), "echo"}, {.working_dir = folder.path / "home", .piped = true});
    }).join(get_clock());

    EXPECT_EQ(trim(child->read_line(30s, {}).bytes), "home");
    EXPECT_EQ(child->read_line(50ms, {}).status, Status::timed_out);
    start_thread("writer", [&] { child->write("hello\n"); }).join(get_clock());
    EXPECT_EQ(trim(child->read_line(30s, {}).bytes), "hello");
    EXPECT_EQ(child->exit_code(), std::nullopt);

    child->write("exit\n");
    EXPECT_EQ(child->read_line(30s, {}).status, Status::ended);
    EXPECT_TRUE(child->wait(30s));
    EXPECT_EQ(child->exit_code(), 3);
    EXPECT_FALSE(child->write("anybody?\n"));
}

TEST(Process, AChildIsHeardAfterAQuietSpell) {
    // Longer than a thread of the system's thread pool may sit idle before it ends. With other children coming and
    // going at first, the thread pool has threads to spare that end in the quiet: under Wine each took with it the next
    // read of the child whose last read it had finished. Several children of each kind, since which threads end is the
    // thread pool's choice; a cold one ("pause") is quiet for longer than the others come and go and the pool then
    // idles.
    constexpr Duration QUIET = 6s;
    constexpr int EACH = 4;
    std::vector<std::shared_ptr<ChildProcess>> long_lived(EACH);
    for (auto& child : long_lived) {
        child = get_process_runner().spawn({puppet(), "echo"}, {.piped = true});
        ASSERT_EQ(child->read_line(30s, {}).status, Status::read);
    }
    std::vector<std::string> cold_outputs(EACH);
    std::vector<Thread> cold(EACH);
    std::vector<Thread> others(EACH);
    for (int i = 0; i < EACH; ++i) {
        cold[i] = start_thread("cold", [&cold_outputs, i] {
            cold_outputs[i] = console_text(get_process_runner().run({puppet(), "pause"}, 30s).out);
        });
        others[i] = start_thread("other", [] { get_process_runner().run({puppet(), "flood"}, 30s); });
    }
    for (const auto& child : long_lived) {
        child->write("during\n");
        EXPECT_EQ(trim(child->read_line(30s, {}).bytes), "during");
    }
    for (const Thread& other : others) other.join(get_clock());

    get_clock().sleep(QUIET);
    for (const auto& child : long_lived) {
        child->write("after\n");
        const ChildProcess::Line line = child->read_line(10s, {});
        EXPECT_EQ(line.status, Status::read) << "a long-lived child was not heard after the quiet spell";
        EXPECT_EQ(trim(line.bytes), "after");
    }
    for (const Thread& run : cold) run.join(get_clock());
    EXPECT_THAT(cold_outputs, testing::Each(testing::Eq("before\nafter\n")));
    for (const auto& child : long_lived) {
        child->write("exit\n");
        EXPECT_TRUE(child->wait(30s));
    }
}

TEST(Process, AChildsOutputEndsThoughOthersStartedBesideIt) {
    std::vector<std::shared_ptr<ChildProcess>> talkers(4);
    std::vector<std::shared_ptr<ChildProcess>> sleepers(4);
    const Thread other = start_thread("other", [&] {
        for (auto& sleeper : sleepers) sleeper = get_process_runner().spawn({puppet(), "sleep"}, {});
    });
    for (auto& talker : talkers) talker = get_process_runner().spawn({puppet()}, {.piped = true});
    other.join(get_clock());

    for (const auto& talker : talkers) EXPECT_EQ(talker->read_line(30s, {}).status, Status::ended);
    for (const auto& sleeper : sleepers) {
        sleeper->kill();
        EXPECT_TRUE(sleeper->wait(30s));
    }
}

}  // namespace
}  // namespace zephyn
