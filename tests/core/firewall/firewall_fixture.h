// A kill switch over the sandbox's machine, and ways to look at the firewall that it leaves.
#pragma once

#include "core/firewall/kill_switch.h"
#include "core/firewall/rule_names.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "tests/harness/simulation.h"

namespace zephyn {

class FirewallTest : public SimulationTest {
protected:
    /// The DisplayNames, in the firewall's order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& rule : world.firewall.rules()) result.push_back(rule.display_name);
        return result;
    }

    std::vector<sandbox::FirewallRule> rules_under(const std::string& prefix) const {
        std::vector<sandbox::FirewallRule> result;
        for (const auto& rule : world.firewall.rules()) {
            if (rule.display_name.starts_with(prefix)) result.push_back(rule);
        }
        return result;
    }

    /// How many PowerShell processes have been started.
    std::size_t starts() const { return world.machine.history("powershell").size(); }

    void add_foreign_rule() {
        world.firewall.add({.display_name = "Foreign Block", .action = "Block", .program = "C:\\Other\\other.exe"});
    }

    const RulePrefixes& prefixes = rule_prefixes();
    KillSwitch kill_switch{world.machine, clock, world.folders.MACHINE_DIR, {}};
};

}  // namespace zephyn

namespace zephyn {

inline void PrintTo(const KillSwitchResult& result, std::ostream* out) {
    *out << "{" << (result.ok ? "true" : "false") << ", \"" << result.message << "\"}";
}

inline void PrintTo(const TeardownResult& result, std::ostream* out) {
    *out << "{" << (result.ok ? "true" : "false") << ", " << count_text(result.removed) << "}";
}

}  // namespace zephyn
