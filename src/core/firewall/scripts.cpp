#include "core/firewall/scripts.h"

#include <fmt/format.h>

#include "support/encoding.h"
#include "support/text.h"

namespace zephyn::scripts {
namespace {

/// The patterns of the prefixes, each quoted, joined by ", ".
std::string patterns(const std::vector<std::string>& prefixes) {
    std::vector<std::string> quoted;
    quoted.reserve(prefixes.size());
    for (const std::string& prefix : prefixes) quoted.push_back(quote(prefix + "*"));
    return join(quoted, ", ");
}

/// Every rule under the patterns in $pats, a query that stops at its first error.
constexpr std::string_view UNDER_PATTERNS =
    "@($pats | ForEach-Object { Get-NetFirewallRule -DisplayName $_ -ErrorAction Stop })";

/// The count that `query` (an array of rules) prints, or UNCOUNTED when the query failed. A failed query must never
/// print 0: a CIM or provider failure is a non-terminating error, which would leave the array empty.
std::string counted(std::string_view query) {
    return fmt::format("try {{ {}.Count }} catch {{ '{}' }}", query, UNCOUNTED);
}

/// Removes the rules that `query` finds and prints their count, then the count of those left, each UNCOUNTED when
/// its query failed. A rule that the removal could not take is found by the second count.
std::string removal(std::string_view query, std::string_view joint = " ") {
    return fmt::format(
        "try {{ $rules = {0}; if ($rules) {{ $rules | Remove-NetFirewallRule -ErrorAction SilentlyContinue }}; "
        "$rules.Count }} catch {{ '{1}' }};{2}{3}",
        query, UNCOUNTED, joint, counted(query));
}

}  // namespace

std::string quote(std::string_view text) {
    std::string quoted = "'";
    bool joined = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool apostrophe = text[i] == '\'';
        // A control character (an adapter's alias may hold a line break) is joined on as [char]: the script stays
        // one line, which the session's -Command - needs, as it runs each line as soon as it is a whole statement.
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == '\x7F') {
            quoted += fmt::format("'+[char]{}+'", static_cast<int>(static_cast<unsigned char>(text[i])));
            joined = true;
            continue;
        }
        // U+2018 to U+201B are E2 80 98 to E2 80 9B.
        const bool typographic = text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
                                 static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
                                 static_cast<unsigned char>(text[i + 2]) <= 0x9B;
        if (apostrophe) {
            quoted += "''";
        } else if (typographic) {
            const std::string_view character = text.substr(i, 3);
            quoted += character;
            quoted += character;
            i += 2;
        } else {
            quoted += text[i];
        }
    }
    return joined ? "(" + quoted + "')" : quoted + "'";
}

std::string escape_wildcards(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '`') escaped += '`';
        escaped += c;
    }
    return escaped;
}

std::vector<std::string> read_base64_lines(std::string_view out) {
    std::vector<std::string> values;
    for (const std::string& line : split_lines(out)) {
        const std::string text = trim(line);
        if (text.empty()) continue;
        if (auto value = from_base64(text)) values.push_back(std::move(*value));
    }
    return values;
}

std::string confine_modules(std::string_view module_path) {
    return "$env:PSModulePath = " + quote(module_path);
}

std::string session_command(std::string_view script) {
    return fmt::format(
        "try {{ {}; Write-Output 'STATUS:OK' }} catch {{ Write-Output ('STATUS:ERR ' + "
        "$_.Exception.Message) }} ; Write-Output '{}'\n",
        script, SENTINEL);
}

std::string count_rules(std::string_view prefix) {
    return counted(
        fmt::format("@(Get-NetFirewallRule -DisplayName {} -ErrorAction Stop)", quote(std::string{prefix} + "*")));
}

std::string set_rules_enabled(std::string_view prefix, bool enabled) {
    return fmt::format(
        "$rules = Get-NetFirewallRule -DisplayName {} -ErrorAction SilentlyContinue; if (-not $rules) "
        "{{ Write-Output 'NONE'; }} else {{   $rules | Set-NetFirewallRule -Enabled {}     -ErrorAction "
        "Stop;   Write-Output 'OK' }}",
        quote(std::string{prefix} + "*"), enabled ? "True" : "False");
}

std::string remove_rules(std::string_view prefix) {
    return removal(
        fmt::format("@(Get-NetFirewallRule -DisplayName {} -ErrorAction Stop)", quote(std::string{prefix} + "*")));
}

std::string remove_rules_named(std::string_view name) {
    return fmt::format("Remove-NetFirewallRule -DisplayName {} -ErrorAction SilentlyContinue",
                       quote(escape_wildcards(name)));
}

std::string remove_rules_under(const std::vector<std::string>& prefixes) {
    return fmt::format("$pats = @({}); {}", patterns(prefixes), removal(UNDER_PATTERNS));
}

std::string teardown(const std::vector<std::string>& prefixes) {
    return fmt::format("$ErrorActionPreference='SilentlyContinue';\n$pats = @({});\n{}\n", patterns(prefixes),
                       removal(UNDER_PATTERNS, "\n"));
}

std::string program_rule(std::string_view name, std::string_view exe_path, bool enabled) {
    return fmt::format(
        "New-NetFirewallRule -DisplayName {} -Direction Outbound -Action Block -Program {} -Enabled {} "
        "-Profile Any -ErrorAction SilentlyContinue | Out-Null;",
        quote(name), quote(exe_path), enabled ? "True" : "False");
}

std::string quic_rule(std::string_view name, std::string_view exe_path) {
    return fmt::format(
        "New-NetFirewallRule -DisplayName {} -Direction Outbound -Action Block -Program {} -Protocol UDP "
        "-RemotePort 443 -Enabled True -Profile Any -ErrorAction SilentlyContinue | Out-Null;",
        quote(name), quote(exe_path));
}

std::string unless_rule_exists(std::string_view name, std::string_view statement) {
    return fmt::format("if (-not (Get-NetFirewallRule -DisplayName {} -ErrorAction SilentlyContinue)) {{ {} }}",
                       quote(escape_wildcards(name)), statement);
}

// A name looked up as itself is an error of its own when no rule has it, which a failed query cannot be told from;
// a pattern that matches nothing is no error. So the names' common start is looked up as a pattern, with the
// query's failure a failure, and the rules found are compared whole, without regard to case as the firewall does.
std::string count_rules_named(const std::vector<std::string>& names) {
    if (names.empty()) return "0";
    std::string_view common = names.front();
    for (const std::string& name : names) {
        std::size_t same = 0;
        while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
        // Never in the middle of a character.
        while (same > 0 && same < names.front().size() && (names.front()[same] & 0xC0) == 0x80) --same;
        common = common.substr(0, same);
    }
    std::vector<std::string> tests;
    tests.reserve(names.size());
    for (const std::string& name : names) tests.push_back("$_.DisplayName -eq " + quote(name));
    return counted(fmt::format("@(Get-NetFirewallRule -DisplayName {} -ErrorAction Stop | Where-Object {{ {} }})",
                               quote(escape_wildcards(common) + "*"), join(tests, " -or ")));
}

std::string batch(const std::vector<std::string>& statements, std::string_view tail, Joint joint) {
    std::vector<std::string> lines{"$ErrorActionPreference='Continue';"};
    lines.insert(lines.end(), statements.begin(), statements.end());
    if (!tail.empty()) lines.emplace_back(tail);
    return join(lines, joint == Joint::lines ? "\n" : " ");
}

std::string single_program_rule(std::string_view name, std::string_view exe_path) {
    return fmt::format(
        "$ErrorActionPreference='Stop'; $exe = {}; $name = {}; New-NetFirewallRule -DisplayName $name "
        "-Direction Outbound -Action Block -Program $exe -Profile Any | Out-Null",
        quote(exe_path), quote(name));
}

std::string self_exempt_rule(std::string_view name, std::string_view exe_path) {
    return unless_rule_exists(name, fmt::format("New-NetFirewallRule -DisplayName {} -Direction Outbound -Action Allow "
                                                "-Program {} -Enabled True -Profile Any -ErrorAction SilentlyContinue "
                                                "| Out-Null",
                                                quote(name), quote(exe_path))) +
           "; ";
}

std::string discover_adapters(const std::vector<std::string>& excluded_ids) {
    std::vector<std::string> clauses;
    clauses.reserve(excluded_ids.size());
    for (const std::string& id : excluded_ids) clauses.push_back("$_.Name -notlike " + quote("*" + id + "*"));
    return "Get-NetAdapter | Where-Object { $_.Status -eq 'Up' -and $_.InterfaceDescription -notlike '*WireGuard*' "
           "-and $_.Name -notlike '*WireGuard*' -and " +
           join(clauses, " -and ") +
           " -and $_.InterfaceDescription -notlike '*Loopback*' } | Select-Object -ExpandProperty Name" +
           std::string{AS_BASE64};
}

std::string adapter_rule(std::string_view name, std::string_view adapter, bool enabled) {
    return fmt::format(
        "New-NetFirewallRule -DisplayName {} -Direction Outbound -Action Block -InterfaceAlias {} "
        "-Enabled {} -Profile Any -ErrorAction SilentlyContinue | Out-Null;",
        quote(name), quote(escape_wildcards(adapter)), enabled ? "True" : "False");
}

std::string ipv6_rule(std::string_view name, std::string_view adapter, std::string_view remote) {
    return fmt::format(
        "New-NetFirewallRule -DisplayName {} -Direction Outbound -Action Block -InterfaceAlias {} "
        "-RemoteAddress {} -Enabled True -Profile Any -ErrorAction SilentlyContinue | Out-Null;",
        quote(name), quote(escape_wildcards(adapter)), remote);
}

std::string replace_rules(std::string_view prefix, const std::vector<std::string>& statements) {
    std::vector<std::string> all{
        fmt::format("Get-NetFirewallRule -DisplayName {} -ErrorAction SilentlyContinue | Remove-NetFirewallRule "
                    "-ErrorAction SilentlyContinue;",
                    quote(std::string{prefix} + "*"))};
    all.insert(all.end(), statements.begin(), statements.end());
    return batch(all, count_rules(prefix), Joint::one_line);
}

std::string single_adapter_rule(std::string_view name, std::string_view adapter) {
    return fmt::format(
        "$ErrorActionPreference='Stop'; New-NetFirewallRule -DisplayName {} -Direction Outbound "
        "-Action Block -InterfaceAlias {} -Profile Any | Out-Null",
        quote(name), quote(escape_wildcards(adapter)));
}

std::string find_wireguard_adapter(std::string_view preferred_name) {
    if (!preferred_name.empty()) {
        return fmt::format(
            "Get-NetAdapter -Name {} -ErrorAction SilentlyContinue | Where-Object {{$_.Status -eq 'Up'}} "
            "| Select-Object -ExpandProperty Name{}",
            quote(escape_wildcards(preferred_name)), AS_BASE64);
    }
    return "Get-NetAdapter | Where-Object {$_.Status -eq 'Up'   -and $_.InterfaceDescription -like 'WireGuard*'} | "
           "Select-Object -ExpandProperty Name -First 1" +
           std::string{AS_BASE64};
}

std::string firewall_state() {
    // NetworkCategory is an enum whose Public is 0, which PowerShell reads as false: the test is for absence. The
    // profiles are read from the active store, which is what the firewall applies: group policy outranks the local
    // store.
    return "$ErrorActionPreference='SilentlyContinue';'MPSSVC=' + (Get-Service MpsSvc).Status;$act = "
           "(Get-NetConnectionProfile | Where-Object { $_.IPv4Connectivity -eq 'Internet' -or $_.IPv6Connectivity -eq "
           "'Internet' } | Select-Object -First 1).NetworkCategory;if ($null -eq $act) { $act = "
           "(Get-NetConnectionProfile | Select-Object -First 1).NetworkCategory };'ACTIVE=' + $act;"
           "Get-NetFirewallProfile -PolicyStore ActiveStore | ForEach-Object { 'PROF=' + $_.Name + '=' + "
           "[int][bool]$_.Enabled }";
}

std::string enable_firewall() {
    return "$ErrorActionPreference='SilentlyContinue';if ((Get-Service MpsSvc).Status -ne 'Running') { Start-Service "
           "MpsSvc };Set-NetFirewallProfile -Profile Domain,Private,Public -Enabled True";
}

}  // namespace zephyn::scripts
