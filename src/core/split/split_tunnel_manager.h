// The firewall-only split tunnel: for every program below a named folder, one outbound Block rule that covers only
// the physical adapters, so that those programs reach the network through the WireGuard tunnel alone. It remembers
// each folder in "split_tunnel_state.json" and writes a debug log "split_tunnel.log" beside it, in the data folder.
// The controller needs only its folder scan. Every operation runs on its caller's thread and blocks it while its
// PowerShell statements run, one process each; the manager holds no lock, so callers make one call at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.h"
#include "support/process.h"

namespace zephyn {

/// One folder of the state file.
struct FolderRuleEntry {
    /// The caller's name, unchanged: the entry's key, compared exactly.
    std::string name;
    std::string safe_name;
    /// As the caller passed it.
    std::string folder;
    /// How many of the recorded rules this entry holds.
    int exe_count = 0;
    /// How many programs the folder scan found.
    int total_exes = 0;
    /// The DisplayNames that the rules carry in the firewall, in scan order.
    std::vector<std::string> rule_names;
    std::string mode = "include";

    bool operator==(const FolderRuleEntry&) const = default;
};

struct FolderRuleResult {
    bool success = false;
    int exe_count = 0;
    int total_exes = 0;
    std::vector<std::string> errors;
    std::string name;
    /// Nothing when the call failed before it scanned the folder.
    std::optional<std::string> folder;

    bool operator==(const FolderRuleResult&) const = default;
};

struct FolderRemoveResult {
    bool success = false;
    int removed = 0;
    std::vector<std::string> errors;

    bool operator==(const FolderRemoveResult&) const = default;
};

/// What one PowerShell statement gave.
struct SplitPsRun {
    /// -1 when the process did not run to its end.
    int code = -1;
    std::string out;
    /// Standard error, or the message of the error that ended the statement, or why the process did not run.
    std::string error;

    bool operator==(const SplitPsRun&) const = default;
};

class SplitTunnelManager {
public:
    /// The marker in front of the message of an error that ended a statement.
    static constexpr std::string_view ERROR_MARKER = "__PS_ERROR__:";
    static constexpr std::size_t MAX_PATH_CHARS = 240;
    static constexpr std::size_t MAX_RULE_NAME_CHARS = 128;

    /// Creates the data folder and an empty state file where they are missing; throws FileError when it cannot.
    /// Every script finds its modules on `module_path` alone.
    SplitTunnelManager(ProcessRunner& runner, Clock& clock, std::filesystem::path data_dir,
                       std::function<bool()> has_admin_rights = default_admin_check(),
                       std::string module_path = platform::powershell_module_path());

    FolderRuleResult add_folder_rule(const std::string& name, const std::string& folder_path);
    FolderRemoveResult remove_folder_rule(const std::string& name);
    /// What the state file holds; the firewall is not asked.
    std::vector<FolderRuleEntry> list_active_rules() const;
    /// Removes every rule of the prefix, recorded or not; how many went.
    int cleanup_all_rules();

    /// The ".exe" files anywhere below the folder, in scan order.
    static std::vector<std::string> find_executables_in_folder(const std::string& folder_path);

    // The firewall primitives under the operations above.

    SplitPsRun run_powershell(std::string_view script, Duration timeout = 15s);
    std::vector<std::string> discover_wireguard_adapters();
    std::vector<std::string> discover_physical_adapters();
    /// Empty on success, else why not.
    std::optional<std::string> create_rule(const std::string& rule_name, const std::string& exe_path,
                                           std::string_view action,
                                           const std::vector<std::string>& interface_aliases = {});
    std::vector<std::string> list_rule_names_with_prefix(const std::string& prefix);
    /// Removes every rule of exactly this DisplayName: true also when there was none.
    bool delete_rule(const std::string& rule_name);
    /// Removes the IPv4 and IPv6 default routes of these adapters; false without adapters.
    bool remove_wireguard_default_route(const std::vector<std::string>& wg_adapters);
    /// The latest WireGuard discovery's answer; nothing before the first.
    const std::optional<std::vector<std::string>>& wg_adapter_aliases() const { return _wg_adapter_aliases; }

    /// At most 50 characters: ASCII letters, digits, "_" and "-", and "_" for every other character.
    static std::string sanitize_name(std::string_view name);
    /// The name that the rule of this program carries in the firewall, shortened as the firewall rule is.
    std::string rule_name_for(std::string_view safe_name, std::string_view exe_path) const;

    const std::string& rule_prefix() const { return _rule_prefix; }
    const std::filesystem::path& state_file() const { return _state_file; }
    static std::function<bool()> default_admin_check();

private:
    void _debug_log(std::string_view message) const;
    void _ensure_state_file() const;
    std::vector<FolderRuleEntry> _load_state() const;
    void _write_state(const std::vector<FolderRuleEntry>& state) const;
    void _save_to_state(const FolderRuleEntry& entry) const;
    /// The names whose deletion failed.
    std::vector<std::string> _delete_rules(const std::vector<std::string>& names, int& removed);

    ProcessRunner& _runner;
    Clock& _clock;
    const std::string _module_path;
    const std::function<bool()> _has_admin_rights;
    const std::string _rule_prefix;
    const std::filesystem::path _state_file;
    const std::filesystem::path _debug_log_file;
    std::optional<std::vector<std::string>> _wg_adapter_aliases;
};

/// The one manager of the process, over the real processes and the data folder. The first call creates it.
SplitTunnelManager& get_split_tunnel_manager();

}  // namespace zephyn
