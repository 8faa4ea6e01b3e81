#include <gmock/gmock.h>

#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using sandbox::FirewallRule;
using testing::ElementsAre;
using testing::Field;

class LegacyBlock : public FirewallTest {
protected:
    LegacyBlock() {
        world.firewall.set_adapters(
            {{"Ethernet", "Intel"}, {" O'Brien [wg]", "WireGuard Tunnel"}, {"wg1", "WireGuard"}});
    }
};

TEST_F(LegacyBlock, BlocksOneWireGuardAdapterAtATimeByItsExactName) {
    for (const std::string blank : {"", "   "}) {
        EXPECT_EQ(kill_switch.enable(blank), (KillSwitchResult{false, "vpn_interface_name is required"}));
    }
    EXPECT_EQ(starts(), 0U);

    const std::string hostile = " O'Brien [wg]";
    EXPECT_EQ(kill_switch.enable(hostile), (KillSwitchResult{true, "kill switch active on " + hostile}));
    EXPECT_THAT(world.firewall.rules(), ElementsAre(Field(&FirewallRule::interface_alias, ElementsAre(hostile))));
    EXPECT_EQ(world.firewall.rules().at(0).display_name, "Zephyn_KillSwitch__O_Brien__wg_");
    EXPECT_FALSE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = hostile}));
    const std::size_t before = starts();
    EXPECT_EQ(kill_switch.enable(hostile), (KillSwitchResult{true, "already active"}));
    EXPECT_EQ(starts(), before);

    EXPECT_TRUE(kill_switch.enable("wg1").ok);
    EXPECT_THAT(world.firewall.rules(), ElementsAre(Field(&FirewallRule::interface_alias, ElementsAre("wg1"))));
    EXPECT_EQ(kill_switch.active_interface(), "wg1");

    EXPECT_FALSE(kill_switch.enable("missing").ok);
    EXPECT_FALSE(kill_switch.is_active());
    EXPECT_THAT(world.firewall.rules(), testing::IsEmpty());
}

TEST_F(LegacyBlock, DisableForgetsTheAdapterAndSweepsWhatIsLeft) {
    world.firewall.add({.display_name = "Trelvik_KillSwitch_old", .action = "Block"});
    EXPECT_EQ(kill_switch.disable(), (KillSwitchResult{true, "not active"}));
    EXPECT_THAT(world.firewall.rules(), testing::IsEmpty());

    kill_switch.enable("wg1");
    EXPECT_EQ(kill_switch.disable(), (KillSwitchResult{true, "kill switch released on wg1"}));
    EXPECT_FALSE(kill_switch.is_active());

    kill_switch.enable("wg1");
    world.faults.inject("Remove-NetFirewallRule", {.times = 1});
    EXPECT_EQ(kill_switch.disable(), (KillSwitchResult{false, "could not cleanly release kill switch on wg1"}));
    EXPECT_FALSE(kill_switch.is_active());
    EXPECT_THAT(world.firewall.rules(), testing::IsEmpty());
}

}  // namespace
}  // namespace zephyn
