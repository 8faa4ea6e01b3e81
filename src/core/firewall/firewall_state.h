// Whether the Windows Firewall enforces its rules on the network in use: its service runs, and the profile of the
// active network is on. Plain values; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zephyn {

struct FirewallState {
    /// The service's status as PowerShell prints it: "Running", "Stopped"; empty when unknown.
    std::string mpssvc;
    /// The active network's category: "Public", "Private", "DomainAuthenticated"; empty when unknown.
    std::string active;
    /// Each profile in the order read, 1 when it is on.
    std::vector<std::pair<std::string, int>> profiles;
    bool enforcing = false;

    /// As log lines show it: {'mpssvc': 'Running', 'active': 'Public', 'profiles': {'Public': 1}, 'enforcing': True}
    std::string text() const;
    bool operator==(const FirewallState&) const = default;
};

/// From the output of scripts::firewall_state(); what is missing keeps its default, so that nothing reads as
/// enforcing by mistake.
FirewallState read_firewall_state(const std::string& out);

}  // namespace zephyn
