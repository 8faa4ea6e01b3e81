#include <gmock/gmock.h>

#include "tests/core/firewall/firewall_fixture.h"

namespace zephyn {
namespace {

using sandbox::FirewallRule;
using sandbox::NetAdapter;
using testing::Each;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::SizeIs;

class AdapterBlock : public FirewallTest {
protected:
    AdapterBlock() {
        world.firewall.set_adapters({
            {"Ethernet", "Intel(R) Ethernet Connection I219-V"},
            {"Zephyn_DE", "WireGuard Tunnel"},
            {"LabTrelvikNet", "Realtek USB GbE"},
            {"wg0", "WireGuard Tunnel #2"},
            {"Loopback Pseudo-Interface 1", "Software Loopback Interface 1"},
            {"VirtualBox Host-Only Network", "VirtualBox Host-Only Ethernet Adapter"},
            {"Ethernet 3", "Realtek PCIe GbE", "Disconnected"},
            {"Wi-Fi", "Intel(R) Wi-Fi 6 AX201"},
        });
        write_file(own_exe, "");
    }

    const fs::path own_exe = disk.path / "Zephyn.exe";
    KillSwitch with_self{world.machine, clock, world.folders.MACHINE_DIR, {path_text(own_exe), path_text(own_exe)}};
};

TEST_F(AdapterBlock, DiscoveryFindsThePhysicalAdaptersThatAreUpVirtualOnesIncluded) {
    EXPECT_EQ(kill_switch.prearm_full(std::vector<std::string>{}),
              (KillSwitchResult{true, "pre-armed 3/3 full rule(s) (disabled)"}));
    EXPECT_THAT(log.text(),
                HasSubstr("Full-mode block candidates: ['Ethernet', 'VirtualBox Host-Only Network', 'Wi-Fi']"));
    EXPECT_THAT(names(), ElementsAre("Zephyn_KSFull_Ethernet", "Zephyn_KSFull_VirtualBox_Host_Only_Network",
                                     "Zephyn_KSFull_Wi_Fi"));

    world.firewall.set_adapters({{"Zephyn_DE", "WireGuard Tunnel"}});
    EXPECT_EQ(kill_switch.prearm_full(), (KillSwitchResult{false, "no physical adapters found"}));
    EXPECT_TRUE(kill_switch.is_full_prearmed());
}

TEST_F(AdapterBlock, HostileAdapterNamesGetExactlyTheirOwnRules) {
    const std::vector<std::string> adapters{"Ethernet", "Ethernet [USB]", "Réseau", "O'Brien \u2018Wi-Fi\u2019 *"};
    std::vector<NetAdapter> present;
    present.reserve(adapters.size());
    for (const std::string& name : adapters) present.push_back({name, "Realtek"});
    present.push_back({"Ethernet U", "Realtek"});
    world.firewall.set_adapters(present);
    add_foreign_rule();

    EXPECT_EQ(kill_switch.prearm_full(adapters).message, "pre-armed 4/4 full rule(s) (disabled)");
    const auto made = rules_under(prefixes.full.current);
    ASSERT_THAT(made, SizeIs(4));
    for (const FirewallRule& rule : made) {
        EXPECT_THAT(rule.interface_alias, SizeIs(1));
        EXPECT_EQ(rule.display_name, adapter_rule_name(prefixes.full.current, rule.interface_alias.at(0)));
    }
    EXPECT_EQ(adapter_rule_name(prefixes.full.current, "Ethernet [USB]"), "Zephyn_KSFull_Ethernet__USB_");
    EXPECT_EQ(adapter_rule_name(prefixes.ipv6.current, "Réseau"), "Zephyn_KSIPv6_Réseau");

    EXPECT_TRUE(kill_switch.arm_full().ok);
    for (const std::string& name : adapters) {
        EXPECT_FALSE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = name})) << name;
    }
    EXPECT_TRUE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = "Ethernet U"}));
    EXPECT_TRUE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = "wg0"}));

    EXPECT_TRUE(kill_switch.clear_all_fast().ok);
    EXPECT_THAT(names(), ElementsAre("Foreign Block"));

    // Found by discovery, the names come back through PowerShell's pipe, and the rules must still block those
    // adapters.
    EXPECT_EQ(kill_switch.prearm_full().message, "pre-armed 5/5 full rule(s) (disabled)");
    EXPECT_TRUE(kill_switch.arm_full().ok);
    for (const NetAdapter& adapter : present) {
        EXPECT_FALSE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = adapter.name})) << adapter.name;
    }
    EXPECT_TRUE(kill_switch.clear_all_fast().ok);
}

// On a Western Windows, PowerShell writes its pipes in page 850, which turns ’ into ' and a Cyrillic name into "????"
// that as a pattern would match any four letters: the names cross the pipe untouched all the same.
TEST_F(AdapterBlock, DiscoveredNamesSurviveAWesternOemCodePage) {
    world.oem_page.set_page(850);
    const std::vector<std::string> adapters{"Bob\u2019s Wi-Fi", "\u0421\u0435\u0442\u044c", "LAN1", "Réseau"};
    std::vector<NetAdapter> present;
    present.reserve(adapters.size());
    for (const std::string& name : adapters) present.push_back({name, "Realtek"});
    world.firewall.set_adapters(present);

    EXPECT_EQ(kill_switch.prearm_full().message, "pre-armed 4/4 full rule(s) (disabled)");
    std::vector<std::vector<std::string>> aliases;
    for (const FirewallRule& rule : rules_under(prefixes.full.current)) aliases.push_back(rule.interface_alias);
    EXPECT_THAT(aliases, testing::UnorderedElementsAre(ElementsAre(adapters[0]), ElementsAre(adapters[1]),
                                                       ElementsAre(adapters[2]), ElementsAre(adapters[3])));
    EXPECT_TRUE(kill_switch.arm_full().ok);
    for (const std::string& name : adapters) {
        EXPECT_FALSE(world.firewall.passes({.program = "C:\\x.exe", .interface_alias = name})) << name;
    }
}

TEST_F(AdapterBlock, ArmingTheFullBlockExemptsTheProgramButBlockStillWins) {
    EXPECT_EQ(with_self.prearm_full({{"Wi-Fi", "", " ", "Ethernet", "Wi-Fi"}}).message,
              "pre-armed 2/2 full rule(s) (disabled)");
    EXPECT_EQ(with_self.arm_full(), (KillSwitchResult{true, "armed"}));
    EXPECT_THAT(rules_under(prefixes.full.current), Each(Field(&FirewallRule::enabled, true)));
    const auto exempt = rules_under(prefixes.self_exempt.current);
    ASSERT_THAT(exempt, SizeIs(1));
    EXPECT_EQ(exempt[0].display_name, "Zephyn_KSSelf_0");
    EXPECT_EQ(exempt[0].action, "Allow");
    EXPECT_EQ(exempt[0].program, windows_path::normalize(path_text(own_exe)));

    const sandbox::Packet own{.program = path_text(own_exe), .interface_alias = "Ethernet"};
    EXPECT_FALSE(world.firewall.passes(own));
    EXPECT_TRUE(
        world.firewall.passes({.program = path_text(own_exe), .interface_alias = "Ethernet", .from_tunnel = true}));

    const std::size_t before = starts();
    EXPECT_EQ(with_self.arm_full(), (KillSwitchResult{true, "already armed"}));
    EXPECT_EQ(with_self.disarm_full(), (KillSwitchResult{true, "disarmed"}));
    EXPECT_TRUE(world.firewall.passes(own));
    EXPECT_EQ(with_self.disarm_full(), (KillSwitchResult{true, "not armed"}));
    EXPECT_EQ(starts(), before);

    EXPECT_EQ(with_self.clear_full(), (KillSwitchResult{true, "cleared 2 full rule(s)"}));
    EXPECT_THAT(names(), testing::IsEmpty());
    EXPECT_EQ(with_self.arm_full(), (KillSwitchResult{false, "no pre-armed full rules to arm"}));
}

TEST_F(AdapterBlock, NoSelfExemptRuleIsAFailureButTheArmGoesOn) {
    with_self.prearm_full({{"Ethernet"}});
    world.faults.inject("New-NetFirewallRule", {});
    EXPECT_EQ(with_self.ensure_self_exempt_rules(), (KillSwitchResult{false, "failed to create self-exempt rules"}));
    EXPECT_TRUE(with_self.arm_full().ok);
    EXPECT_TRUE(with_self.is_full_blocked());
    EXPECT_EQ(kill_switch.ensure_self_exempt_rules(), (KillSwitchResult{true, "no self image to exempt"}));
}

TEST_F(AdapterBlock, TheShieldArmsItselfFromNothingAndHealsMissingRules) {
    EXPECT_EQ(kill_switch.arm_shield(), (KillSwitchResult{true, "armed"}));
    EXPECT_THAT(rules_under(prefixes.shield.current), SizeIs(3));
    EXPECT_EQ(kill_switch.prearm_shield(), (KillSwitchResult{true, "kept armed shield"}));
    EXPECT_TRUE(kill_switch.disarm_shield().ok);

    for (const FirewallRule& rule : rules_under(prefixes.shield.current)) world.firewall.remove(rule.name);
    EXPECT_EQ(kill_switch.arm_shield(), (KillSwitchResult{true, "armed"}));
    EXPECT_THAT(rules_under(prefixes.shield.current), Each(Field(&FirewallRule::enabled, true)));
    EXPECT_THAT(rules_under(prefixes.shield.current), SizeIs(3));

    EXPECT_EQ(kill_switch.prearm_shield({{"Ethernet"}}).message, "pre-armed 1/1 shield rule(s) (disabled)");
    EXPECT_FALSE(kill_switch.is_shield_armed());
    EXPECT_EQ(kill_switch.clear_shield(), (KillSwitchResult{true, "cleared 1 shield rule(s)"}));
}

TEST_F(AdapterBlock, AFailedDisarmIsTriedAgainAndAClearThatLeavesRulesIsAFailure) {
    struct Family {
        std::string prefix;
        KillSwitchResult (KillSwitch::*prearm)(const std::optional<std::vector<std::string>>&, std::stop_token);
        KillSwitchResult (KillSwitch::*arm)(std::stop_token);
        KillSwitchResult (KillSwitch::*disarm)(std::stop_token);
        KillSwitchResult (KillSwitch::*clear)();
    };
    for (const Family& family : {Family{prefixes.full.current, &KillSwitch::prearm_full, &KillSwitch::arm_full,
                                        &KillSwitch::disarm_full, &KillSwitch::clear_full},
                                 Family{prefixes.shield.current, &KillSwitch::prearm_shield, &KillSwitch::arm_shield,
                                        &KillSwitch::disarm_shield, &KillSwitch::clear_shield}}) {
        (kill_switch.*family.prearm)(std::vector<std::string>{"Ethernet"}, {});
        (kill_switch.*family.arm)({});
        world.faults.inject("Set-NetFirewallRule", {});
        EXPECT_FALSE((kill_switch.*family.disarm)({}).ok) << family.prefix;
        world.faults.lift_all();
        EXPECT_EQ((kill_switch.*family.disarm)({}), (KillSwitchResult{true, "disarmed"})) << family.prefix;
        EXPECT_THAT(rules_under(family.prefix), ElementsAre(Field(&FirewallRule::enabled, false))) << family.prefix;

        world.faults.inject("Remove-NetFirewallRule", {});
        EXPECT_FALSE((kill_switch.*family.clear)().ok) << family.prefix;
        world.faults.lift_all();
        EXPECT_TRUE((kill_switch.*family.clear)().ok) << family.prefix;
        EXPECT_THAT(rules_under(family.prefix), testing::IsEmpty()) << family.prefix;
    }
}

TEST_F(AdapterBlock, AClampWhoseClearLeavesRulesIsAFailureThatNamesWhatIsLeft) {
    ASSERT_TRUE(kill_switch.block_quic({"C:\\Apps\\a.exe", "C:\\Apps\\b.exe"}).ok);
    ASSERT_TRUE(kill_switch.block_ipv6({{"Ethernet"}}).ok);
    const struct {
        std::string prefix;
        KillSwitchResult (KillSwitch::*clear)();
        std::string left;
        std::string cleared;
    } clamps[] = {
        {prefixes.quic.current, &KillSwitch::clear_quic, "; 2 QUIC rule(s) still in place", "cleared 2 QUIC rule(s)"},
        {prefixes.ipv6.current, &KillSwitch::clear_ipv6, "; 1 IPv6 rule(s) still in place", "cleared 1 IPv6 rule(s)"},
    };
    for (const auto& clamp : clamps) {
        world.faults.inject("Remove-NetFirewallRule", {});
        const KillSwitchResult failed = (kill_switch.*clamp.clear)();
        world.faults.lift_all();
        EXPECT_FALSE(failed.ok) << clamp.prefix;
        EXPECT_THAT(failed.message, testing::EndsWith(clamp.left)) << clamp.prefix;
        EXPECT_THAT(log.text(), HasSubstr(clamp.left.substr(2))) << clamp.prefix;
        EXPECT_EQ((kill_switch.*clamp.clear)(), (KillSwitchResult{true, clamp.cleared})) << clamp.prefix;
        EXPECT_THAT(rules_under(clamp.prefix), testing::IsEmpty()) << clamp.prefix;
    }
    EXPECT_FALSE(kill_switch.is_quic_blocked());
    EXPECT_FALSE(kill_switch.is_ipv6_blocked());
}

TEST_F(AdapterBlock, TheIpv6BlockTakesTheKeywordOrElseTheRangesAndIsNeverFalselyInPlace) {
    EXPECT_EQ(kill_switch.block_ipv6({{"Wi-Fi", "Ethernet", "Wi-Fi", " "}}),
              (KillSwitchResult{true, "IPv6 internet blocked on 2/2 adapter(s)"}));
    EXPECT_THAT(rules_under(prefixes.ipv6.current),
                Each(Field(&FirewallRule::remote_address, ElementsAre("Internet6"))));
    const auto packet = [](std::string address) {
        return sandbox::Packet{.program = "C:\\x.exe", .interface_alias = "Ethernet", .remote_address = address};
    };
    EXPECT_FALSE(world.firewall.passes(packet("2001:db8::1")));
    EXPECT_TRUE(world.firewall.passes(packet("fe80::1")));
    EXPECT_TRUE(world.firewall.passes(packet("198.51.100.4")));
    EXPECT_EQ(kill_switch.block_ipv6({{"Ethernet", "Wi-Fi"}}), (KillSwitchResult{true, "ipv6 clamp already in place"}));

    world.faults.inject("New-NetFirewallRule", {.matching = "Internet6"});
    EXPECT_EQ(kill_switch.block_ipv6({{"Ethernet"}}).message, "IPv6 internet blocked on 1/1 adapter(s)");
    EXPECT_THAT(log.text(), HasSubstr("IPv6 block produced 0 rules with remote=Internet6; trying next form"));
    EXPECT_THAT(rules_under(prefixes.ipv6.current),
                ElementsAre(Field(&FirewallRule::remote_address, ElementsAre("2000::/3", "fc00::/7", "ff00::/8"))));

    world.faults.inject("New-NetFirewallRule", {});
    EXPECT_EQ(kill_switch.block_ipv6({{"Wi-Fi"}}), (KillSwitchResult{false, "failed to create IPv6-block rules"}));
    world.faults.lift_all();
    EXPECT_FALSE(kill_switch.is_ipv6_blocked());
    EXPECT_EQ(kill_switch.block_ipv6({{"Ethernet"}}).message, "IPv6 internet blocked on 1/1 adapter(s)");
    EXPECT_EQ(kill_switch.clear_ipv6(), (KillSwitchResult{true, "cleared 1 IPv6 rule(s)"}));
}

TEST_F(AdapterBlock, FindsAWireGuardAdapterByItsExactNameOrByItsDescription) {
    world.firewall.set_adapters(
        {{"Ethernet", "Intel"}, {"Zephyn [DE]", "WireGuard Tunnel"}, {"Zephyn D", "WireGuard Tunnel"}});
    EXPECT_EQ(find_wireguard_adapter(world.machine, clock), "Zephyn [DE]");
    EXPECT_EQ(find_wireguard_adapter(world.machine, clock, "Zephyn [DE]"), "Zephyn [DE]");
    EXPECT_EQ(find_wireguard_adapter(world.machine, clock, "Zephyn D"), "Zephyn D");
    EXPECT_EQ(find_wireguard_adapter(world.machine, clock, "Missing"), std::nullopt);
}

}  // namespace
}  // namespace zephyn
