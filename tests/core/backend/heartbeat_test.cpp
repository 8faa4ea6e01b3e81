#include "core/backend/slot_manager.h"
#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

struct Heartbeat : BackendWorld {
    SlotManager slots{world.internet, clock, device, access()};

    std::vector<std::int64_t> beats() const {
        std::vector<std::int64_t> ids;
        for (const auto& request : sent("heartbeat")) {
            ids.push_back(whole_number(member(parse_json(request.body).value(), "slot_id")).value());
        }
        return ids;
    }
};

TEST(SlotHeartbeat, KeepsTheSlotAliveEveryThirtySecondsUntilStopped) {
    Heartbeat world;
    const auto id = world.slots.allocate("BR").slot_id();
    world.slots.start_heartbeat();
    world.slots.start_heartbeat();
    EXPECT_EQ(running_threads(), 1);

    world.pass(29s);
    EXPECT_THAT(world.beats(), IsEmpty());
    world.pass(2min);
    EXPECT_THAT(world.beats(), ElementsAre(id, id, id, id));
    EXPECT_EQ(world.sent("heartbeat").at(0).timeout, 5s);
    // Past the backend's time-out, the beats kept it.
    EXPECT_EQ(world.backend.held_by("ana").size(), 1);

    const Instant asked = world.clock.now();
    world.slots.stop_heartbeat();
    EXPECT_EQ(world.clock.now(), asked);
    EXPECT_EQ(running_threads(), 0);
    world.pass(2min);
    EXPECT_EQ(world.beats().size(), 4);
    EXPECT_THAT(world.backend.held_by("ana"), IsEmpty());
    world.slots.stop_heartbeat();
}

TEST(SlotHeartbeat, StartsOnlyForAHeldSlot) {
    Heartbeat world;
    world.slots.start_heartbeat();
    EXPECT_EQ(running_threads(), 0);
    EXPECT_THAT(world.log.text(), HasSubstr("DEBUG   | core.slot_manager | start_heartbeat: no slot held; skipping"));
}

TEST(SlotHeartbeat, OnlyAnAnswerThatTheSlotIsGoneDropsIt) {
    struct Row {
        int status;
        std::string body;
        bool dropped;
        std::string logged;
    };
    const std::vector<Row> rows{
        {200, R"({"alive": true})", false, ""},
        {200, R"({"alive": "yes"})", false, ""},
        {404, "gone", false, "WARNING | core.slot_manager | heartbeat: HTTP 404 gone"},
        {410, "", false, "heartbeat: HTTP 410 "},
        {500, std::string(250, 'e'), false, "heartbeat: HTTP 500 " + std::string(200, 'e') + "\n"},
        {401, "expired", false, "heartbeat: HTTP 401 expired"},
        {0, "", false, "heartbeat network error: Connection refused"},
        {200, R"({"alive": false})", true,
         "is no longer ours (server returned alive=false). Dropping local reference."},
        {200, "{}", true, "is no longer ours"},
        {200, R"({"alive": 0})", true, "is no longer ours"},
        {200, "[true]", true, "is no longer ours"},
        {200, "<html>", true, "is no longer ours"},
    };
    for (const Row& row : rows) {
        Heartbeat world;
        const AllocatedSlot slot = world.slots.allocate("BR");
        world.slots.start_heartbeat();
        if (row.status) {
            world.answer("heartbeat", row.status, row.body);
        } else {
            world.world.faults.inject("heartbeat", {.kind = Fault::Kind::absent, .times = 1});
        }
        world.pass(31s);

        EXPECT_EQ(world.slots.current_slot().has_value(), !row.dropped) << row.status << " " << row.body;
        EXPECT_THAT(world.log.text(), HasSubstr(row.logged));
        if (row.logged.empty()) {
            EXPECT_THAT(world.log.text(), Not(HasSubstr("heartbeat")));
        }
        world.pass(30s);
        // A request that got no connection is not in the history.
        EXPECT_EQ(world.sent("heartbeat").size(), row.dropped || !row.status ? 1 : 2) << row.status << " " << row.body;
        EXPECT_EQ(running_threads(), row.dropped ? 0 : 1);

        world.slots.allocate("BR");
        world.slots.start_heartbeat();
        EXPECT_EQ(running_threads(), 1);
        world.slots.stop_heartbeat();
    }
}

TEST(SlotHeartbeat, ASwitchBeatsForTheNewSlotAndAReleaseEndsTheBeat) {
    Heartbeat world;
    const auto old_id = world.slots.allocate("BR").slot_id();
    world.slots.start_heartbeat();
    world.pass(31s);

    // The controller's switch: allocate, stop the old beat, release the old slot by id, beat for the new one.
    const auto new_id = world.slots.allocate("BR").slot_id();
    world.slots.stop_heartbeat();
    world.slots.release(old_id);
    world.slots.start_heartbeat();
    world.pass(31s);
    EXPECT_THAT(world.beats(), ElementsAre(old_id, new_id));
    EXPECT_EQ(world.backend.held_by("ana").at(0).slot_id, new_id);

    // Without a stop, the beat ends at its next tick once no slot is held.
    world.slots.release();
    world.pass(31s);
    EXPECT_EQ(running_threads(), 0);
    EXPECT_EQ(world.beats().size(), 2);
}

TEST(SlotHeartbeat, AGoneAnswerForAReplacedSlotLeavesTheNewOneHeld) {
    Heartbeat world;
    world.slots.allocate("BR");
    world.slots.start_heartbeat();
    Guarded<std::optional<AllocatedSlot>> replacement;
    world.world.faults.inject(
        "heartbeat",
        {.kind = Fault::Kind::rubbish, .times = 1, .code = 200, .output = R"({"alive": false})", .on_hit = [&] {
             replacement.set(world.slots.allocate("BR"));
         }});
    world.pass(31s);
    EXPECT_EQ(world.slots.current_slot(), replacement.get());
    EXPECT_TRUE(replacement.get());
    EXPECT_EQ(running_threads(), 0);
}

TEST(SlotHeartbeat, SkipsATickWithoutAToken) {
    Heartbeat world;
    world.slots.allocate("BR");
    world.slots.start_heartbeat();
    world.token.set(std::nullopt);
    world.pass(31s);
    EXPECT_THAT(world.sent("heartbeat"), IsEmpty());
    EXPECT_THAT(world.log.text(), HasSubstr("WARNING | core.slot_manager | heartbeat: no JWT; skipping this tick"));
    world.token.set("token-ana");
    world.pass(30s);
    EXPECT_EQ(world.sent("heartbeat").size(), 1);
    world.slots.stop_heartbeat();
}

TEST(SlotHeartbeat, AStopDuringASlowBeatNeitherWaitsLongNorLeavesTwoThreads) {
    Heartbeat world;
    world.slots.allocate("BR");
    world.slots.start_heartbeat();
    world.world.faults.inject("heartbeat", {.kind = Fault::Kind::stall, .times = 1});
    world.pass(31s);

    const Instant asked = world.clock.now();
    world.slots.stop_heartbeat();
    world.slots.start_heartbeat();
    EXPECT_LE(world.clock.now() - asked, 2s);
    world.pass(31s);
    EXPECT_EQ(running_threads(), 1);
    EXPECT_EQ(world.sent("heartbeat").size(), 2);
    world.slots.stop_heartbeat();
}

}  // namespace
}  // namespace zephyn
