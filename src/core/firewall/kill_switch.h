// The firewall kill switch: Windows Firewall rules in families, known by DisplayName prefix, made ahead of time
// switched off so that arming and disarming only switch them. It knows how to block; its callers, the connection
// controller and the split-tunnel watchdog, decide when. One per process (get_kill_switch), shared by their threads:
// every operation runs on its caller's thread and returns when its PowerShell work is done, and the queries read
// fields only, so they never wait behind an operation. A `stop` ends the waiting of an operation that makes or
// switches rules, which then reports a failure; the removals, which lift blocks, are never cut short.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/firewall/adapter_rules.h"
#include "core/firewall/firewall_state.h"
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
    RuleCount removed = 0;

    bool operator==(const TeardownResult&) const = default;
};

/// The families that a caller can ask about.
enum class RuleFamily { apps, quic, full, shield, ipv6 };

/// What a family's rules are known to be. A step that switches or makes rules and answers with a failure may have
/// done its work all the same, wholly or in part: a pipeline that stops at a refused rule keeps those it has set, and
/// a session whose answer comes after the wait has given up has done what it was told. The family is then unknown,
/// and the next disarm or clear does its work as for one that is on.
enum class Switched { off, on, unknown };

// Each family's operations are in the file that its group names; every query (`is_…`, `switched`,
// `active_interface`), the construction, the tear-down and the private helpers of all families are in
// kill_switch.cpp, those of the adapters' families in kill_switch_adapter_block.cpp.
class KillSwitch {
public:
    /// Runs nothing: PowerShell starts with the first operation that needs it. `self_candidates` are the program's
    /// own executable and its first argument, for the self-exempt rules (own_program_candidates()).
    KillSwitch(ProcessRunner& runner, Clock& clock, std::filesystem::path temp_folder,
               std::vector<std::string> self_candidates, const RulePrefixes& prefixes = rule_prefixes());

    // The split-mode application block: one Block rule per program (kill_switch_app_block.cpp).

    /// Creates switched-on rules for these programs now, keeps those that exist, and arms the family.
    KillSwitchResult arm_apps_immediate(const std::vector<std::string>& app_paths, std::stop_token stop = {});
    /// Off: the family's rules made afresh, switched off. On or unknown: the missing ones added, switched on.
    KillSwitchResult prearm_apps(const std::vector<std::string>& app_paths, std::stop_token stop = {});
    KillSwitchResult arm_apps(std::stop_token stop = {});
    /// Switches the rules off and keeps them.
    KillSwitchResult disarm_apps(std::stop_token stop = {});
    /// Removes the rules, the legacy ones too.
    KillSwitchResult clear_apps();
    /// Removes the rules of every program but these, and leaves those of these as they are switched: a list that is
    /// back in force blocks what it named, nothing more.
    KillSwitchResult keep_apps(const std::vector<std::string>& app_paths, std::stop_token stop = {});
    KillSwitchResult block_apps(const std::vector<std::string>& app_paths, std::stop_token stop = {});
    KillSwitchResult unblock_apps() { return clear_apps(); }
    bool is_apps_blocked() const;
    bool is_apps_prearmed() const;

    // The QUIC clamp: the programs' UDP to port 443 (kill_switch_app_block.cpp).

    KillSwitchResult block_quic(const std::vector<std::string>& app_paths, std::stop_token stop = {});
    KillSwitchResult clear_quic();
    KillSwitchResult unblock_quic() { return clear_quic(); }
    bool is_quic_blocked() const;

    // The full-mode block and the transition shield: one Block rule per physical adapter. Without adapters given,
    // the physical adapters are discovered. These, the self-exempt rules and the IPv6 block are in
    // kill_switch_adapter_block.cpp.

    KillSwitchResult prearm_full(const std::optional<std::vector<std::string>>& physical_adapters = std::nullopt,
                                 std::stop_token stop = {});
    /// Makes sure of the self-exempt rules, then switches the rules on.
    KillSwitchResult arm_full(std::stop_token stop = {});
    KillSwitchResult disarm_full(std::stop_token stop = {});
    /// Removes the rules, the legacy ones and the self-exempt ones too.
    KillSwitchResult clear_full();
    KillSwitchResult block_full(const std::optional<std::vector<std::string>>& physical_adapters = std::nullopt,
                                std::stop_token stop = {});
    KillSwitchResult unblock_full() { return clear_full(); }
    bool is_full_blocked() const;
    bool is_full_prearmed() const;

    KillSwitchResult prearm_shield(const std::optional<std::vector<std::string>>& physical_adapters = std::nullopt,
                                   std::stop_token stop = {});
    /// Pre-arms first when there is no shield, and once more when its rules have gone missing.
    KillSwitchResult arm_shield(std::stop_token stop = {});
    KillSwitchResult disarm_shield(std::stop_token stop = {});
    KillSwitchResult clear_shield();
    bool is_shield_armed() const;
    bool is_shield_prearmed() const;

    /// An Allow rule for each of the program's own executables, unless one of that name exists.
    KillSwitchResult ensure_self_exempt_rules(std::stop_token stop = {});
    KillSwitchResult clear_self_exempt_rules();
    /// The program's own executables among the candidates: absolute, normalised, existing ".exe" files, once each.
    std::vector<std::string> self_exempt_programs() const;
    /// This process's executable and its first argument.
    static std::vector<std::string> own_program_candidates();

    // The IPv6 internet block: IPv6 to the internet on each physical adapter.

    KillSwitchResult block_ipv6(const std::optional<std::vector<std::string>>& physical_adapters = std::nullopt,
                                std::stop_token stop = {});
    KillSwitchResult clear_ipv6();
    KillSwitchResult unblock_ipv6() { return clear_ipv6(); }
    bool is_ipv6_blocked() const;

    // The legacy adapter block: one Block rule on the WireGuard adapter itself (kill_switch_legacy_block.cpp).

    /// The name exactly as the adapter list shows it.
    KillSwitchResult enable(const std::string& vpn_interface_name, std::stop_token stop = {});
    /// Forgets the adapter whatever happens; with none blocked, sweeps the family's leftovers.
    KillSwitchResult disable();
    bool is_active() const;
    std::optional<std::string> active_interface() const;

    /// What this instance knows of the family's rules.
    Switched switched(RuleFamily family) const;

    // The firewall itself (kill_switch.cpp).

    /// Read afresh at each call; not enforcing when PowerShell fails.
    FirewallState firewall_state(std::stop_token stop = {});
    /// Starts the firewall's service and switches every profile on when the firewall does not enforce. The flag
    /// says whether it enforces now.
    KillSwitchResult ensure_firewall_enabled(std::stop_token stop = {});

    // Tear-down (kill_switch.cpp).

    /// Every rule of every family, current and legacy, in one script; the per-prefix sweep when rules remain or the
    /// script fails. Every list and the legacy adapter are forgotten afterwards, whatever happened; a family that may
    /// have been on stays unknown while rules may be left.
    TeardownResult clear_all_fast();
    /// The per-prefix sweep. Forgets every list but the legacy adapter block's, as clear_all_fast does.
    TeardownResult cleanup_stale_rules();
    /// Ends the persistent session; the rules stay as they are.
    void close() { _powershell.close(); }

    /// Every ".exe" in the folder and below it, the folder's own first. In kill_switch_app_block.cpp.
    static std::vector<std::string> find_executables_in_folder(const std::string& folder_path);

private:
    /// What this instance made and switched during this run; never the firewall as a whole. Read and replaced whole.
    struct State {
        std::optional<std::string> active_interface;
        std::vector<std::string> blocked_app_paths;
        Switched apps = Switched::off;
        /// A pre-arm made rules for only some of the paths, so a repeat of the same set still has rules to make.
        bool apps_partial = false;
        std::vector<std::string> blocked_full_adapters;
        Switched full = Switched::off;
        std::vector<std::string> shield_adapters;
        Switched shield = Switched::off;
        std::vector<std::string> quic_blocked_paths;
        Switched quic = Switched::off;
        std::vector<std::string> ipv6_blocked_adapters;
        Switched ipv6 = Switched::off;
    };

    State _state_now() const { return _state.get(); }
    template <typename Change>
    void _update(Change change) {
        _state.with(change);
    }
    /// Removes the family under its current and legacy prefixes: how many went, and how many are left.
    Removal _clear_family(const RulePrefix& prefix);
    /// Switches the family's rules and records what they are now: on or off as asked, or, after a failure, off only
    /// when no rule of the family is left to block.
    Switched _switch(const std::string& prefix, bool enabled, Switched State::*family, const std::stop_token& stop);
    /// Removes the family's rules and forgets what it held: no paths or adapters, off unless rules may be left, and
    /// no partial pre-arm.
    Removal _forget_family(const RulePrefix& prefix, std::vector<std::string> State::*held, Switched State::*switched,
                           bool State::*partial = nullptr);
    /// What a clear answers, and logs as "clear_<name>" when rules may be left; `word` names the rules.
    static KillSwitchResult _cleared(const Removal& removal, std::string_view name, std::string_view word);
    /// A family that may have been on stays so while any of its rules may be left.
    static Switched _after_removal(Switched before, const Removal& removal) {
        return removal.clean() || before == Switched::off ? Switched::off : Switched::unknown;
    }

    /// What tells the full-mode family and the shield apart.
    struct AdapterFamily;
    static const AdapterFamily FULL;
    static const AdapterFamily SHIELD;
    std::vector<std::string> _adapter_list(const std::optional<std::vector<std::string>>& given,
                                           const std::stop_token& stop);
    KillSwitchResult _prearm(const AdapterFamily& family, const std::optional<std::vector<std::string>>& given,
                             const std::stop_token& stop);
    KillSwitchResult _arm(const AdapterFamily& family, const std::stop_token& stop);
    KillSwitchResult _disarm(const AdapterFamily& family, const std::stop_token& stop);
    KillSwitchResult _clear(const AdapterFamily& family);
    void _ensure_self_exempt_rules_for(std::string_view family_word, const std::stop_token& stop);

    const RulePrefixes& _prefixes;
    const std::vector<std::string> _self_candidates;
    Guarded<State> _state;
    PowerShell _powershell;
    RuleSweeps _sweeps{_powershell};
    ProgramRules _program_rules{_powershell, _sweeps, _prefixes};
    AdapterRules _adapter_rules{_powershell, _sweeps, _prefixes};
};

/// The program paths as a family holds them: blanks dropped, each normalised, no repeats, ascending by code point.
std::vector<std::string> wanted_paths(const std::vector<std::string>& app_paths);

/// The process-wide kill switch over the real processes, clock and machine folder, made by the first call.
KillSwitch& get_kill_switch();

}  // namespace zephyn
