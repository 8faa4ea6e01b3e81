#include "core/firewall/rule_families.h"

#include <set>

#include "config/settings.h"

namespace zephyn {

RulePrefixes make_rule_prefixes(std::string_view app_id, const std::vector<std::string>& legacy_ids) {
    const auto family = [&](std::string_view marker) {
        RulePrefix prefix{std::string{app_id} + std::string{marker}, {}};
        for (const std::string& id : legacy_ids) prefix.legacy.push_back(id + std::string{marker});
        return prefix;
    };
    return {family("_KillSwitch_"), family("_KSApp_"),    family("_KSFull_"), family("_KSQuic_"),
            family("_KSIPv6_"),     family("_KSShield_"), family("_KSSelf_")};
}

std::vector<std::string> RulePrefixes::all() const {
    const std::vector<const RulePrefix*> order{&apps, &full, &shield, &quic, &ipv6, &self_exempt, &adapter_block};
    std::vector<std::string> sequence;
    sequence.reserve(order.size());
    for (const RulePrefix* family : order) sequence.push_back(family->current);
    for (const RulePrefix* family : order)
        sequence.insert(sequence.end(), family->legacy.begin(), family->legacy.end());
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (const std::string& prefix : sequence) {
        if (seen.insert(prefix).second) result.push_back(prefix);
    }
    return result;
}

const RulePrefixes& rule_prefixes() {
    static const RulePrefixes prefixes =
        make_rule_prefixes(APP_ID, std::vector<std::string>(LEGACY_APP_IDS.begin(), LEGACY_APP_IDS.end()));
    return prefixes;
}

}  // namespace zephyn
