// The split tunnel's firewall primitives: each statement in a PowerShell process of its own, inside a wrapper that
// turns an error that ends it into a marked line and exit code 1.
#include <fmt/format.h>

#include "config/settings.h"
#include "core/firewall/scripts.h"
#include "core/split/split_tunnel_manager.h"
#include "platform/programs.h"
#include "support/encoding.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.split_tunnel"};
constexpr std::size_t LOGGED_CHARS = 500;
constexpr std::size_t MESSAGE_CHARS = 200;

/// The application id, then the earlier ones.
std::vector<std::string> our_ids() {
    std::vector<std::string> ids{std::string{APP_ID}};
    ids.insert(ids.end(), LEGACY_APP_IDS.begin(), LEGACY_APP_IDS.end());
    return ids;
}

std::string name_clauses(std::string_view comparison, std::string_view joiner) {
    std::vector<std::string> clauses;
    for (const std::string& id : our_ids()) {
        clauses.push_back(fmt::format("$_.Name {} {}", comparison, scripts::quote("*" + id + "*")));
    }
    return join(clauses, joiner);
}

/// The adapters as a PowerShell array. Their names are -InterfaceAlias and -Name patterns, so they go in escaped.
std::string adapter_array(const std::vector<std::string>& adapters) {
    std::vector<std::string> quoted;
    quoted.reserve(adapters.size());
    for (const std::string& adapter : adapters) quoted.push_back(scripts::quote(scripts::escape_wildcards(adapter)));
    return "@(" + join(quoted, ",") + ")";
}

std::string describe(const ProcessResult& result, Duration timeout) {
    switch (result.outcome) {
        case ProcessResult::Outcome::timed_out:
            return fmt::format("powershell timed out after {}s",
                               std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        case ProcessResult::Outcome::not_found: return "powershell not found: " + result.failure;
        case ProcessResult::Outcome::cancelled: return "powershell was cancelled";
        case ProcessResult::Outcome::exited:
        case ProcessResult::Outcome::failed: break;
    }
    return "powershell failed: " + result.failure;
}

}  // namespace

SplitPsRun SplitTunnelManager::run_powershell(std::string_view script, Duration timeout) {
    const std::string wrapped =
        fmt::format("{}\ntry {{\n{}\n}} catch {{\n  Write-Output ('{} ' + $_.Exception.Message)\n  exit 1\n}}",
                    scripts::confine_modules(_module_path), script, ERROR_MARKER);
    _debug_log("PS SCRIPT:\n" + wrapped);
    const ProcessResult result =
        _runner.run({platform::powershell_program(), "-NoProfile", "-NonInteractive", "-OutputFormat", "Text",
                     "-EncodedCommand", to_base64(to_utf16le(wrapped))},
                    timeout);
    if (!result.exited()) {
        const std::string failure = describe(result, timeout);
        _debug_log("PS EXCEPTION: " + failure);
        return {-1, {}, failure};
    }
    // PowerShell writes its pipes in the OEM code page.
    SplitPsRun run{result.exit_code, console_text(result.out), console_text(result.err)};
    _debug_log(fmt::format("PS RESULT: rc={}\n  stdout: {}\n  stderr: {}", run.code,
                           trim(first_chars(run.out, LOGGED_CHARS)), trim(first_chars(run.error, LOGGED_CHARS))));
    for (const std::string& line : split_lines(run.out)) {
        const std::size_t marker = line.find(ERROR_MARKER);
        if (marker == std::string::npos) continue;
        run.error = trim(std::string_view{line}.substr(marker + ERROR_MARKER.size()));
        break;
    }
    return run;
}

std::vector<std::string> SplitTunnelManager::discover_wireguard_adapters() {
    const std::string script =
        "Get-NetAdapter | Where-Object { $_.Status -eq 'Up' -and ($_.InterfaceDescription -like '*WireGuard*' -or "
        "$_.Name -like '*WireGuard*' -or " +
        name_clauses("-like", " -or ") + ") } | Select-Object -ExpandProperty Name" + std::string{scripts::AS_BASE64};
    const SplitPsRun run = run_powershell(script, 10s);
    if (run.code != 0) {
        logger.error("Adapter discovery failed: {}", run.error);
        _wg_adapter_aliases.emplace();
        return {};
    }
    std::vector<std::string> adapters = scripts::read_base64_lines(run.out);
    _wg_adapter_aliases = adapters;
    logger.info("WireGuard adapters: {}", quoted_list(adapters));
    return adapters;
}

std::vector<std::string> SplitTunnelManager::discover_physical_adapters() {
    const std::string script =
        "Get-NetAdapter | Where-Object { $_.Status -eq 'Up' -and $_.InterfaceDescription -notlike '*WireGuard*' -and "
        "$_.Name -notlike '*WireGuard*' -and " +
        name_clauses("-notlike", " -and ") +
        " -and $_.InterfaceDescription -notlike '*Loopback*' -and $_.InterfaceDescription -notlike '*VMware*' -and "
        "$_.InterfaceDescription -notlike '*VirtualBox*' -and $_.InterfaceDescription -notlike '*Hyper-V*' } | "
        "Select-Object -ExpandProperty Name" +
        std::string{scripts::AS_BASE64};
    const SplitPsRun run = run_powershell(script, 10s);
    if (run.code != 0) {
        logger.error("Physical adapter discovery failed: {}", run.error);
        return {};
    }
    std::vector<std::string> adapters = scripts::read_base64_lines(run.out);
    logger.info("Physical adapters: {}", quoted_list(adapters));
    return adapters;
}

std::optional<std::string> SplitTunnelManager::create_rule(const std::string& rule_name, const std::string& exe_path,
                                                           std::string_view action,
                                                           const std::vector<std::string>& interface_aliases) {
    const std::size_t path_chars = char_count(exe_path);
    if (path_chars > MAX_PATH_CHARS) return fmt::format("Path too long ({} chars)", path_chars);
    const std::string name = char_count(rule_name) > MAX_RULE_NAME_CHARS
                                 ? first_chars(rule_name, MAX_RULE_NAME_CHARS - 3) + "..."
                                 : rule_name;
    const bool limited = !interface_aliases.empty();
    const std::string script = fmt::format(
        "$ErrorActionPreference='Stop';$exe = {};$name = {};{}New-NetFirewallRule -DisplayName $name -Direction "
        "Outbound -Action {} -Program $exe {}-Profile Any | Out-Null",
        scripts::quote(exe_path), scripts::quote(name),
        limited ? "$adapters = " + adapter_array(interface_aliases) + "; " : "", action,
        limited ? "-InterfaceAlias $adapters " : "");
    const SplitPsRun run = run_powershell(script);
    if (run.code == 0) return std::nullopt;
    const std::string message = trim(!run.error.empty() ? run.error : !run.out.empty() ? run.out : "Unknown error");
    if (message.empty()) return "Unknown";
    return first_chars(split_lines(message).front(), MESSAGE_CHARS);
}

std::vector<std::string> SplitTunnelManager::list_rule_names_with_prefix(const std::string& prefix) {
    const SplitPsRun run = run_powershell(
        fmt::format("$p = {};Get-NetFirewallRule -DisplayName $p -ErrorAction SilentlyContinue | Select-Object "
                    "-ExpandProperty DisplayName{}",
                    scripts::quote(scripts::escape_wildcards(prefix) + "*"), scripts::AS_BASE64));
    if (run.code != 0) return {};
    return scripts::read_base64_lines(run.out);
}

bool SplitTunnelManager::delete_rule(const std::string& rule_name) {
    // The name goes in escaped, so that "[" or "*" in it matches itself. No rule of that name is no failure; a rule
    // that stays is, since an error then ends the statement.
    const SplitPsRun run = run_powershell(
        fmt::format("$ErrorActionPreference='Stop';$name = {};$rules = @(Get-NetFirewallRule -DisplayName $name "
                    "-ErrorAction SilentlyContinue);if ($rules) {{ $rules | Remove-NetFirewallRule }};exit 0",
                    scripts::quote(scripts::escape_wildcards(rule_name))),
        10s);
    return run.code == 0;
}

bool SplitTunnelManager::remove_wireguard_default_route(const std::vector<std::string>& wg_adapters) {
    if (wg_adapters.empty()) return false;
    const std::string script =
        "$adapters = " + adapter_array(wg_adapters) +
        ";foreach ($a in $adapters) {  $if = Get-NetAdapter -Name $a -ErrorAction SilentlyContinue;  if ($if) {    "
        "Get-NetRoute -InterfaceIndex $if.ifIndex -DestinationPrefix '0.0.0.0/0'       -ErrorAction SilentlyContinue "
        "| Remove-NetRoute -Confirm:$false       -ErrorAction SilentlyContinue;    Get-NetRoute -InterfaceIndex "
        "$if.ifIndex -DestinationPrefix '::/0'       -ErrorAction SilentlyContinue | Remove-NetRoute -Confirm:$false "
        "      -ErrorAction SilentlyContinue;  }};exit 0";
    // A missing adapter or route is no failure; with -EncodedCommand the silenced error of the last command would
    // still make the exit code 1, so the script says how it ended.
    return run_powershell(script).code == 0;
}

}  // namespace zephyn
