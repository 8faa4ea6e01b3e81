// The rule families of the kill switch, known by the DisplayName prefixes of their rules: the application id, or an
// earlier one, followed by the family's marker. Plain values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zephyn {

struct RulePrefix {
    /// The application id followed by the marker: "Zephyn_KSApp_".
    std::string current;
    /// The same under each earlier id, in that list's order, repeats kept.
    std::vector<std::string> legacy;
};

struct RulePrefixes {
    /// The legacy adapter block, "_KillSwitch_".
    RulePrefix adapter_block;
    /// One Block rule per program in split mode, "_KSApp_".
    RulePrefix apps;
    /// One Block rule per physical adapter in full mode, "_KSFull_".
    RulePrefix full;
    /// UDP to port 443 of the split programs, "_KSQuic_".
    RulePrefix quic;
    /// IPv6 to the internet on each physical adapter, "_KSIPv6_".
    RulePrefix ipv6;
    /// The full-mode rule under its own prefix, armed over a split-mode server switch, "_KSShield_".
    RulePrefix shield;
    /// Allow rules for the program itself, "_KSSelf_".
    RulePrefix self_exempt;

    /// Every prefix once, the current ones first: apps, full, shield, quic, ipv6, self-exempt, adapter block; then
    /// the legacy ones in the same order of families.
    std::vector<std::string> all() const;
};

RulePrefixes make_rule_prefixes(std::string_view app_id, const std::vector<std::string>& legacy_ids);

/// From the settings' APP_ID and LEGACY_APP_IDS.
const RulePrefixes& rule_prefixes();

}  // namespace zephyn
