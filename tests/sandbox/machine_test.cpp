#include <atomic>

#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using Outcome = ProcessResult::Outcome;

class SandboxMachine : public SimulationTest {};

// A real caller that gives up on a program ends it and waits for its end, so nothing that the program does comes after
// the run has returned; what it did before its end stays done.
TEST_F(SandboxMachine, ARunGivenUpOnReturnsOnlyOnceItsProgramHasEnded) {
    std::atomic<bool> finished{false};
    // Busy for two seconds with a call that it does not break off, as a program in the middle of a system call is.
    world.machine.install("busy", [&](sandbox::Process&) {
        clock.sleep(2s);
        finished = true;
        return 0;
    });
    const struct {
        const char* name;
        Duration timeout;
        bool stopped;
        Outcome outcome;
    } cases[] = {
        {"cancelled", 10s, true, Outcome::cancelled},
        {"timed out", 500ms, false, Outcome::timed_out},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        finished = false;
        std::stop_source stop;
        const Thread giver_up = start_thread("giver-up", [&, stopped = row.stopped] {
            clock.sleep(500ms);
            if (stopped) stop.request_stop();
        });
        const Instant begun = clock.now();
        const ProcessResult result = world.machine.run({"busy.exe"}, row.timeout, stop.get_token());
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_TRUE(finished);
        EXPECT_GE(clock.now() - begun, 2s);
        giver_up.join(clock);
    }
}

}  // namespace
}  // namespace zephyn
