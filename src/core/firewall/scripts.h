// Every PowerShell script of the kill switch, as pure functions, so that they can be read and reviewed together.
// A value enters a script only through `quote`, and an exact name where a cmdlet takes a wildcard pattern only
// through `escape_wildcards` as well. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zephyn::scripts {

/// Between single quotes, every quote character doubled: PowerShell takes U+2018 to U+201B for single quotes too. A
/// control character (a line break) is joined on as `[char]N`, within parentheses, so that the script stays one line.
std::string quote(std::string_view text);
/// With a backtick before each of * ? [ ] and the backtick itself, so that a pattern parameter matches the text alone.
std::string escape_wildcards(std::string_view text);

/// The end of a pipeline that prints each value as Base64 of its UTF-8 bytes. PowerShell writes its pipes in the OEM
/// code page, which puts a look-alike or "?" in place of what it lacks (’ becomes ', a Cyrillic name "????"): text
/// from the machine crosses as ASCII, which no code page changes.
inline constexpr std::string_view AS_BASE64 =
    " | ForEach-Object { [Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes([string]$_)) }";
/// The values that a pipeline ending in AS_BASE64 printed, one a line; a line that is not Base64 is dropped.
std::vector<std::string> read_base64_lines(std::string_view out);

/// The statement that a script begins with: PSModulePath set to `module_path` alone. PowerShell puts the user's own
/// module folder first on PSModulePath as it starts, whatever the variable it was given says, and loads a cmdlet's
/// module from the first folder that has one; a module there would answer for Get-NetFirewallRule and the rest. Set
/// from the script, the path holds for every command that it finds by auto-loading.
std::string confine_modules(std::string_view module_path);

/// The persistent session's end marker, which it writes after each command.
inline constexpr std::string_view SENTINEL = "__TRK_DONE__";
/// One command line for the persistent session: the script inside try/catch, a status line, then the end marker.
std::string session_command(std::string_view script);

/// What a counting script prints in place of a count whose query failed.
inline constexpr std::string_view UNCOUNTED = "UNCOUNTED";
/// Prints how many rules lie under the prefix, or UNCOUNTED.
std::string count_rules(std::string_view prefix);
/// Prints NONE when no rule lies under the prefix, else switches them all and prints OK.
std::string set_rules_enabled(std::string_view prefix, bool enabled);
/// Prints how many rules it found and removed, then how many are left, each UNCOUNTED when its query failed.
std::string remove_rules(std::string_view prefix);
/// Removes every rule of exactly this DisplayName.
std::string remove_rules_named(std::string_view name);
/// `remove_rules` for several prefixes at once, in one line.
std::string remove_rules_under(const std::vector<std::string>& prefixes);
/// The whole teardown, as a script file: prints how many rules it removed, then how many are left, as
/// `remove_rules` does.
std::string teardown(const std::vector<std::string>& prefixes);

/// One outbound Block rule for the program, on or off.
std::string program_rule(std::string_view name, std::string_view exe_path, bool enabled);
/// One outbound Block rule for the program's UDP to port 443, on.
std::string quic_rule(std::string_view name, std::string_view exe_path);
/// The statement, unless a rule of exactly this name exists.
std::string unless_rule_exists(std::string_view name, std::string_view statement);
/// How many rules of exactly these DisplayNames exist: prints the count, or UNCOUNTED when the rules could not be
/// read.
std::string count_rules_named(const std::vector<std::string>& names);
/// How a batch of statements is laid out: one per line for a script file, all on one line for a cold run or the
/// session.
enum class Joint { lines, one_line };
/// The statements, each going on after an error of its own, then `tail` (a count to print, or nothing).
std::string batch(const std::vector<std::string>& statements, std::string_view tail, Joint joint);
/// One rule of a name that the caller chose, which stops at the first error.
std::string single_program_rule(std::string_view name, std::string_view exe_path);

/// An Allow rule for the program, unless one of this name exists. Ends in a blank.
std::string self_exempt_rule(std::string_view name, std::string_view exe_path);

/// Prints, as AS_BASE64 does, the names of the adapters that are up, but for WireGuard tunnels, loopback and those
/// whose name holds one of the ids.
std::string discover_adapters(const std::vector<std::string>& excluded_ids);
/// One outbound Block rule for the adapter, on or off.
std::string adapter_rule(std::string_view name, std::string_view adapter, bool enabled);
/// One outbound Block rule for the adapter's IPv6 to `remote`, a form written as it stands.
std::string ipv6_rule(std::string_view name, std::string_view adapter, std::string_view remote);
/// The family's rules replaced by these statements, then its count, in one line.
std::string replace_rules(std::string_view prefix, const std::vector<std::string>& statements);
/// One adapter rule on, under a name of the caller's, which stops at the first error.
std::string single_adapter_rule(std::string_view name, std::string_view adapter);
/// Prints, as AS_BASE64 does, the name of the adapter of exactly this name when it is up; without a name, of the first
/// WireGuard adapter that is up.
std::string find_wireguard_adapter(std::string_view preferred_name);

/// Prints MPSSVC=, ACTIVE= and one PROF=name=0 or 1 per firewall profile.
std::string firewall_state();
/// Starts the firewall's service when it is stopped and switches every profile on.
std::string enable_firewall();

}  // namespace zephyn::scripts
