#include "core/connection/logout.h"

#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

/// As long as the window's logout waits: a quit's bound.
constexpr Duration BOUND = 2100ms;

struct Moment {
    std::string name;
    /// Brings the line to the moment at which the user logs out.
    std::function<void(ConnectionWorld&)> arrange;
};

bool connect(ConnectionWorld& w) {
    const std::size_t from = w.mark();
    w.controller->connect_via_pool("BR", std::nullopt, "split");
    return w.await({"connected"}, from).has_value();
}

TEST(Logout, SignsOutOnceTheLineIsAtRestSoThatItsSlotGoesBackWithAToken) {
    const std::vector<Moment> moments{
        {"connected, with a teardown slower than half a second",
         [](ConnectionWorld& w) {
             ASSERT_TRUE(connect(w));
             w.world.faults.inject("wireguard",
                                   {.kind = Fault::Kind::none, .matching = "/uninstalltunnelservice", .delay = 800ms});
         }},
        // The request is not awaited by the disconnect: its slot, granted after the line is down, goes back after.
        {"connecting, with the backend's answer still to come",
         [](ConnectionWorld& w) {
             w.world.faults.inject("allocate", {.kind = Fault::Kind::none, .times = 1, .delay = 1500ms});
             w.controller->connect_via_pool("BR", std::nullopt, "split");
             w.pass(100ms);
         }},
        {"switching, with the backend's answer still to come",
         [](ConnectionWorld& w) {
             ASSERT_TRUE(connect(w));
             w.world.faults.inject("allocate", {.kind = Fault::Kind::none, .times = 1, .delay = 1500ms});
             w.controller->switch_via_pool("US");
             w.pass(100ms);
         }},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        ConnectionWorld w;
        moment.arrange(w);
        std::optional<ConnectionState> state_at_sign_out;
        disconnect_then_sign_out(*w.controller, w.clock, BOUND, [&] {
            state_at_sign_out = w.controller->state();
            w.access_token.set(std::nullopt);
        });
        // Until every answer has come, well within the backend's time-out for a slot that nobody gave back.
        w.pass(10s);
        EXPECT_EQ(state_at_sign_out, ConnectionState::DISCONNECTED);
        EXPECT_THAT(w.held_slots(), IsEmpty()) << w.log.text();
        w.access_token.set(demo_access_token(w.world));
        EXPECT_THAT(w.leftovers(), IsEmpty());
    }
}

TEST(Logout, AFailedConnectIsAtRestOnlyOnceItsSlotIsBack) {
    ConnectionWorld w;
    w.world.faults.inject("wireguard", {.matching = "/installtunnelservice"});
    w.world.faults.inject("release", {.kind = Fault::Kind::none, .delay = 1s});
    w.controller->connect_via_pool("BR", std::nullopt, "split");
    ASSERT_TRUE(w.clock.run_until([&] { return w.controller->at_rest(); }, 30s)) << w.log.text();
    // A sign-out now takes the token that the slot's release needs.
    EXPECT_THAT(w.held_slots(), IsEmpty()) << w.log.text();
    EXPECT_TRUE(w.last("connect_failed"));
}

TEST(Logout, ATeardownSlowerThanTheBoundDoesNotHoldTheSignOut) {
    ConnectionWorld w;
    ASSERT_TRUE(connect(w));
    w.world.faults.inject("wireguard",
                          {.kind = Fault::Kind::none, .matching = "/uninstalltunnelservice", .delay = 20s});
    const Instant begun = w.clock.now();
    std::optional<Instant> signed_out_at;
    disconnect_then_sign_out(*w.controller, w.clock, BOUND, [&] { signed_out_at = w.clock.now(); });
    EXPECT_EQ(signed_out_at, begun + BOUND);
    EXPECT_NE(w.controller->state(), ConnectionState::DISCONNECTED);
    EXPECT_THAT(w.log.text(), testing::HasSubstr("The line is not at rest after 2.1 s; signing out all the same"));
}

}  // namespace
}  // namespace zephyn
