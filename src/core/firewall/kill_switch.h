// The firewall kill switch: Windows Firewall rules in families, known by DisplayName prefix, made ahead of time
// switched off so that arming and disarming only switch them. It knows how to block; its callers, the connection
// controller and the split-tunnel watchdog, decide when. One per process (get_kill_switch), shared by their threads:
// every operation runs on its caller's thread and returns when its PowerShell work is done, and the queries read
// fields only, so they never wait behind an operation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/firewall/powershell.h"
#include "core/firewall/program_rules.h"
#include "core/firewall/rule_families.h"
#include "core/firewall/rule_sweeps.h"
#include "support/guarded.h"

namespace zephyn {

struct KillSwitchResult {
    bool ok = false;
    std::string message;

    bool operator==(const KillSwitchResult&) const = default;
};

struct TeardownResult {
    /// False only when rules of ours are still in place afterwards, or could not be counted.
    bool ok = true;
    int removed = 0;

    bool operator==(const TeardownResult&) const = default;
};

class KillSwitch {
public:
    /// Runs nothing: PowerShell starts with the first operation that needs it.
    KillSwitch(ProcessRunner& runner, Clock& clock, std::filesystem::path temp_folder,
               const RulePrefixes& prefixes = rule_prefixes());

    // The split-mode application block: one Block rule per program.

    /// Creates switched-on rules for these programs now, keeps those that exist, and arms the family.
    KillSwitchResult arm_apps_immediate(const std::vector<std::string>& app_paths);
    /// Not armed: the family's rules made afresh, switched off. Armed: the missing ones added, switched on.
    KillSwitchResult prearm_apps(const std::vector<std::string>& app_paths);
    KillSwitchResult arm_apps();
    /// Switches the rules off and keeps them.
    KillSwitchResult disarm_apps();
    /// Removes the rules, the legacy ones too.
    KillSwitchResult clear_apps();
    KillSwitchResult block_apps(const std::vector<std::string>& app_paths);
    KillSwitchResult unblock_apps() { return clear_apps(); }
    bool is_apps_blocked() const;
    bool is_apps_prearmed() const;

    // The QUIC clamp: the programs' UDP to port 443.

    KillSwitchResult block_quic(const std::vector<std::string>& app_paths);
    KillSwitchResult clear_quic();
    KillSwitchResult unblock_quic() { return clear_quic(); }
    bool is_quic_blocked() const;

    // Queries of the families that later parts fill in.

    bool is_full_blocked() const;
    bool is_full_prearmed() const;
    bool is_shield_armed() const;
    bool is_shield_prearmed() const;
    bool is_ipv6_blocked() const;
    bool is_active() const;
    std::optional<std::string> active_interface() const;

    // Tear-down.

    /// Every rule of every family, current and legacy, in one script; the per-prefix sweep when rules remain or the
    /// script fails. Every field is back to its start afterwards, whatever happened.
    TeardownResult clear_all_fast();
    /// The per-prefix sweep. Resets every field but the legacy adapter block's.
    TeardownResult cleanup_stale_rules();
    /// Ends the persistent session; the rules stay as they are.
    void close() { _powershell.close(); }

    /// Every ".exe" in the folder and below it, the folder's own first.
    static std::vector<std::string> find_executables_in_folder(const std::string& folder_path);

private:
    /// What this instance made and switched during this run; never the firewall as a whole. Read and replaced whole.
    struct State {
        std::optional<std::string> active_interface;
        std::vector<std::string> blocked_app_paths;
        bool apps_armed = false;
        /// A disarm failed, so the rules may still be on: the next disarm switches them again.
        bool apps_disarm_pending = false;
        std::vector<std::string> blocked_full_adapters;
        bool full_armed = false;
        std::vector<std::string> shield_adapters;
        bool shield_armed = false;
        std::vector<std::string> quic_blocked_paths;
        std::vector<std::string> ipv6_blocked_adapters;
    };

    State _state_now() const { return _state.get(); }
    template <typename Change>
    void _update(Change change) {
        _state.with(change);
    }
    /// Removes the family under its current and legacy prefixes.
    std::pair<int, std::optional<int>> _clear_family(const RulePrefix& prefix);

    const RulePrefixes& _prefixes;
    Guarded<State> _state;
    PowerShell _powershell;
    RuleSweeps _sweeps{_powershell};
    ProgramRules _program_rules{_powershell, _sweeps, _prefixes};
};

/// The program paths as a family holds them: blanks dropped, each normalised, no repeats, ascending by code point.
std::vector<std::string> wanted_paths(const std::vector<std::string>& app_paths);

/// The process-wide kill switch over the real processes, clock and temporary folder, made by the first call.
KillSwitch& get_kill_switch();

}  // namespace zephyn
