// The physical adapters and the rules on them: discovery, and the batches that make one Block rule per adapter for
// the full-mode block, the transition shield and the IPv6 block. Every run is a cold one, and a `stop` ends its
// waiting. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/firewall/program_rules.h"
#include "core/firewall/rule_families.h"
#include "core/firewall/rule_sweeps.h"

namespace zephyn {

/// The firewall's keyword for internet IPv6 addresses, tried first.
inline constexpr std::string_view IPV6_REMOTE_PRIMARY = "Internet6";
/// Global unicast, unique local and multicast, as a PowerShell list.
inline constexpr std::string_view IPV6_REMOTE_FALLBACK = "'2000::/3','fc00::/7','ff00::/8'";

class AdapterRules {
public:
    AdapterRules(PowerShell& powershell, RuleSweeps& sweeps, const RulePrefixes& prefixes)
        : _powershell{powershell}, _sweeps{sweeps}, _prefixes{prefixes} {}

    /// The adapters that are up, in the order Windows gives them, but for WireGuard tunnels, loopback and our own;
    /// virtual machines' adapters count. Empty on failure.
    std::vector<std::string> discover(const std::stop_token& stop = {});
    /// Replaces the family's rules with one per adapter, in one run.
    Creation create(const std::vector<std::string>& adapters, bool enabled, const std::string& prefix,
                    const std::stop_token& stop = {});
    /// The IPv6 rules, the keyword form first and the ranges second.
    Creation create_ipv6(const std::vector<std::string>& adapters, const std::stop_token& stop = {});
    /// One rule on, under a name of the caller's.
    bool create_one(const std::string& rule_name, const std::string& adapter, const std::stop_token& stop = {});

private:
    PowerShell& _powershell;
    RuleSweeps& _sweeps;
    const RulePrefixes& _prefixes;
};

/// The name of a WireGuard adapter that is up: the preferred one, or else the first whose description says so.
std::optional<std::string> find_wireguard_adapter(ProcessRunner& runner, Clock& clock,
                                                  const std::optional<std::string>& preferred_name = std::nullopt,
                                                  const std::stop_token& stop = {});

}  // namespace zephyn
