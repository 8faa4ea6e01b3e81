#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using VirtualTime = SimulationTest;

TEST_F(VirtualTime, MovesOnlyWhenEveryThreadRests) {
    const Instant start = clock.now();
    Guarded<std::vector<Duration>> woken;
    const Event relay;
    const auto note = [&] { woken.with([&](auto& times) { times.push_back(clock.now() - start); }); };
    start_thread("first", [&] {
        clock.sleep(45s);
        std::this_thread::sleep_for(20ms);
        note();
        relay.set();
    });
    const Thread second = start_thread("second", [&] {
        relay.wait(clock, 46s);
        clock.sleep(2s);
        note();
    });

    EXPECT_FALSE(second.join(clock, 10s));
    EXPECT_TRUE(second.join(clock));
    EXPECT_THAT(woken.get(), testing::ElementsAre(45s, 47s));
}

TEST_F(VirtualTime, AStalledToolMeetsItsTimeOutAndIsKilled) {
    int runs = 0;
    world.machine.install("tool", [&](sandbox::Process&) { return ++runs; });
    world.faults.inject("tool", {.kind = Fault::Kind::stall, .matching = "/slow", .times = 1});
    const Instant start = clock.now();

    EXPECT_EQ(world.machine.run({"C:\\Tool.exe", "/slow"}, 8s).outcome, ProcessResult::Outcome::timed_out);
    EXPECT_EQ(clock.now() - start, 8s);
    EXPECT_THAT(world.machine.processes(), testing::IsEmpty());
    EXPECT_EQ(world.machine.run({"tool", "/slow"}, 8s).exit_code, 1);
}

}  // namespace
}  // namespace zephyn
