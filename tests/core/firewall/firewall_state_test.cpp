#include <gmock/gmock.h>

#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

TEST(FirewallStateReading, EnforcesOnlyWithTheServiceRunningAndTheActiveProfileOn) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"MPSSVC=RUNNING\nACTIVE=DomainAuthenticated\nPROF=Domain=1\nPROF=Public=0", true},
        {"MPSSVC=running\nACTIVE=Public\nPROF=Domain=1\nPROF=Private=1\nPROF=Public=0", false},
        {"MPSSVC=Running\nACTIVE=\nPROF=Domain=1\nPROF=Private=1\nPROF=Public=1", true},
        {"MPSSVC=Running\nACTIVE=\nPROF=Domain=1\nPROF=Private=0\nPROF=Public=1", false},
        {"MPSSVC=Running\nACTIVE=Private\nPROF=Domain=1\nPROF=Public=1", true},
        {"MPSSVC=Running\nACTIVE=Private", false},
        {"MPSSVC=\nACTIVE=Private\nPROF=Private=1", false},
        {"  MPSSVC=Running  \r\n  ACTIVE=Public \r\nPROF=Public= 1 ", true},
        {"MPSSVC=Running\nACTIVE=Public\nPROF=Public=True", false},
        {"MPSSVC=Running\nACTIVE=Public\nPROF=Public", false},
        {"mpssvc=Running\nACTIVE=Public\nPROF=Public=1", false},
        {"", false},
    };
    for (const auto& [out, enforcing] : cases) EXPECT_EQ(read_firewall_state(out).enforcing, enforcing) << out;

    EXPECT_EQ(read_firewall_state("MPSSVC=Running\nACTIVE=Public\nPROF=Domain=1\nPROF=Public=0").text(),
              "{'mpssvc': 'Running', 'active': 'Public', 'profiles': {'Domain': 1, 'Public': 0}, 'enforcing': False}");
    EXPECT_EQ(read_firewall_state("").text(), "{'mpssvc': '', 'active': '', 'profiles': {}, 'enforcing': False}");
}

using FirewallEnforcement = FirewallTest;

TEST_F(FirewallEnforcement, SwitchesTheFirewallOnWhenItDoesNotEnforce) {
    EXPECT_EQ(kill_switch.ensure_firewall_enabled(), (KillSwitchResult{true, "firewall already enforcing"}));
    EXPECT_EQ(starts(), 1U);

    world.firewall.set_service_running(false);
    world.firewall.set_profile("Public", false);
    world.firewall.set_network_category("Public");
    EXPECT_EQ(kill_switch.firewall_state().text(),
              "{'mpssvc': 'Stopped', 'active': 'Public', 'profiles': {'Domain': 1, 'Private': 1, 'Public': 0}, "
              "'enforcing': False}");
    EXPECT_EQ(kill_switch.ensure_firewall_enabled(), (KillSwitchResult{true, "firewall enabled"}));
    EXPECT_TRUE(world.firewall.service_running());
    EXPECT_THAT(log.text(), HasSubstr("Windows Firewall was NOT enforcing ({'mpssvc': 'Stopped'"));

    world.firewall.set_profile("Public", false);
    world.faults.inject("Set-NetFirewallProfile", {.output = "Access is denied."});
    const KillSwitchResult refused = kill_switch.ensure_firewall_enabled();
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.message, testing::StartsWith("could not enable firewall (err="));
    EXPECT_THAT(refused.message, HasSubstr("state={'mpssvc': 'Running', 'active': 'Public'"));

    world.machine.uninstall("powershell");
    EXPECT_FALSE(kill_switch.firewall_state().enforcing);
}

// The Internet's network is Public, whose NetworkCategory is 0, which PowerShell reads as false; a LAN-only Private
// network listed first must not be taken for it.
TEST_F(FirewallEnforcement, ReadsTheProfileOfTheNetworkThatCarriesTheTrafficWhenItIsPublic) {
    world.firewall.set_connection_profiles({
        {.name = "Lab",
         .interface_alias = "Ethernet 2",
         .network_category = "Private",
         .ipv4_connectivity = "LocalNetwork"},
        {.name = "Cafe", .interface_alias = "Wi-Fi", .network_category = "Public", .ipv4_connectivity = "Internet"},
    });
    world.firewall.set_profile("Public", false);
    ASSERT_FALSE(world.firewall.enforcing());

    EXPECT_EQ(kill_switch.firewall_state().active, "Public");
    EXPECT_EQ(kill_switch.ensure_firewall_enabled(), (KillSwitchResult{true, "firewall enabled"}));
    EXPECT_TRUE(world.firewall.profiles().at("Public"));
    EXPECT_TRUE(world.firewall.enforcing());
}

// Group policy outranks the local store, so a profile that it switches off is off whatever the local one says, and
// the local store cannot switch it on again.
TEST_F(FirewallEnforcement, AProfileSwitchedOffByGroupPolicyIsNotEnforcing) {
    world.firewall.set_policy_profile("Private", false);
    ASSERT_FALSE(world.firewall.enforcing());

    const FirewallState state = kill_switch.firewall_state();
    EXPECT_EQ(state.text(),
              "{'mpssvc': 'Running', 'active': 'Private', 'profiles': {'Domain': 1, 'Private': 0, 'Public': 1}, "
              "'enforcing': False}");
    EXPECT_FALSE(kill_switch.ensure_firewall_enabled().ok);

    world.firewall.set_policy_profile("Private", true);
    world.firewall.set_profile("Private", false);
    EXPECT_EQ(kill_switch.ensure_firewall_enabled(), (KillSwitchResult{true, "firewall already enforcing"}));
}

}  // namespace
}  // namespace zephyn
