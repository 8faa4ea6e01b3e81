#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

/// A world in which the user disconnects at one moment of an operation: when a fault that a stage arranges strikes.
struct Interrupted : ConnectionWorld {
    const std::string browser = program("Edge/msedge.exe");
    const std::vector<std::string> apps{browser, program("Tools/tool.exe")};
    std::optional<Instant> asked_at;

    /// A fault that does nothing but disconnect, once, as it strikes.
    Fault trip(std::string matching = {}, int skip = 0) {
        return {.kind = Fault::Kind::none, .matching = std::move(matching), .skip = skip, .times = 1, .on_hit = [this] {
                    if (asked_at) return;
                    asked_at = clock.now();
                    controller->disconnect();
                }};
    }

    bool connect() {
        const std::size_t from = mark();
        controller->connect_via_pool("BR", apps, "split");
        return await({"connected"}, from).has_value();
    }
};

struct Stage {
    std::string name;
    /// Arranges the trip and starts what it interrupts.
    std::function<void(Interrupted&)> drive;
};

TEST(Disconnect, AtAnyStageItEndsSoonAndLeavesNothingBehind) {
    const std::vector<Stage> stages{
        {"allocation",
         [](Interrupted& w) {
             Fault slow = w.trip();
             slow.delay = 4s;
             w.world.faults.inject("allocate", slow);
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"install",
         [](Interrupted& w) {
             w.world.faults.inject("wireguard", w.trip("/installtunnelservice"));
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"handshake",
         [](Interrupted& w) {
             w.world.faults.inject("handshake", w.trip());
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"early block",
         [](Interrupted& w) {
             w.world.faults.inject("New-NetFirewallRule", w.trip());
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"health gate",
         [](Interrupted& w) {
             w.world.faults.inject("proxifyre", w.trip());
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"hardening",
         [](Interrupted& w) {
             w.world.faults.inject("New-NetFirewallRule", w.trip("Internet6"));
             w.controller->connect_via_pool("BR", w.apps, "split");
         }},
        {"switch allocation",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             w.world.faults.inject("allocate", w.trip());
             w.controller->switch_via_pool("US");
         }},
        {"switch install",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             w.world.faults.inject("wireguard", w.trip("/installtunnelservice"));
             w.controller->switch_via_pool("US");
         }},
        {"switch teardown",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             w.world.faults.inject("wireguard", w.trip("/uninstalltunnelservice"));
             w.controller->switch_via_pool("US");
         }},
        {"switch health gate",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             w.world.faults.inject("proxifyre", w.trip());
             w.controller->switch_via_pool("US");
         }},
        {"re-dial",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             // ProxiFyre dies for good: after its restarts the watchdog re-dials the line.
             w.world.faults.inject("proxifyre", {});
             w.world.faults.inject("wireguard", w.trip("/installtunnelservice"));
             for (const auto& process : w.world.machine.processes("proxifyre")) process->kill();
         }},
        {"fail-safe",
         [](Interrupted& w) {
             ASSERT_TRUE(w.connect());
             w.world.machine.start({"msedge.exe"});
             w.world.faults.inject("socks5", {});
             w.world.faults.inject("taskkill", w.trip());
         }},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        Interrupted w;
        stage.drive(w);
        ASSERT_TRUE(w.clock.run_until([&] { return w.disconnected_at.get().has_value(); }, 180s)) << w.log.text();
        ASSERT_TRUE(w.asked_at);
        EXPECT_LE(*w.disconnected_at.get() - *w.asked_at, 5s);
        w.pass(30s);
        const auto kinds = w.kinds();
        EXPECT_EQ(std::ranges::count(kinds, "disconnected"), 1);
        EXPECT_EQ(kinds.back(), "disconnected");
        EXPECT_EQ(w.controller->state(), ConnectionState::DISCONNECTED);
        w.world.faults.lift_all();
        EXPECT_THAT(w.leftovers(), IsEmpty()) << w.log.text();
    }
}

TEST(Disconnect, AConnectStraightAfterACancelledOneIsNotHarmed) {
    Interrupted w;
    Fault slow = w.trip();
    slow.delay = 6s;
    w.world.faults.inject("allocate", slow);
    w.controller->connect_via_pool("BR", std::nullopt, "full");
    ASSERT_TRUE(w.clock.run_until([&] { return w.disconnected_at.get().has_value(); }, 30s));
    const std::size_t from = w.mark();
    w.controller->connect_via_pool("BR", std::nullopt, "full");
    ASSERT_TRUE(w.await({"connected"}, from));
    // The old request's slot comes back once it is granted; the new one is held and heartbeated.
    w.pass(60s);
    const auto held = w.held_slots();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(w.slots->current_slot()->slot_id(), held[0].slot_id);
    EXPECT_EQ(w.controller->state(), ConnectionState::CONNECTED);
    w.pass(120s);
    EXPECT_THAT(w.held_slots(), testing::SizeIs(1));
}

}  // namespace
}  // namespace zephyn
