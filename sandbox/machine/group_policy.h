// What group policy sets on the simulated machine besides the firewall's own policy store: PowerShell's execution
// policy of the MachinePolicy scope, which outranks -ExecutionPolicy on the command line. Any thread.
#pragma once

#include <string>

#include "support/guarded.h"

namespace zephyn::sandbox {

class GroupPolicy {
public:
    /// "AllSigned", "Restricted", "RemoteSigned", "Unrestricted", "Bypass"; empty where group policy sets none.
    std::string execution_policy() const { return _execution_policy.get(); }
    void set_execution_policy(std::string policy) { _execution_policy.set(std::move(policy)); }

private:
    Guarded<std::string> _execution_policy;
};

}  // namespace zephyn::sandbox
