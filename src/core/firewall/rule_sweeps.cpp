#include "core/firewall/rule_sweeps.h"

#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

RuleCount count_at(const std::vector<std::string>& lines, std::size_t from_end) {
    if (lines.size() < from_end) return std::nullopt;
    return read_count(lines[lines.size() - from_end]);
}

/// The output of a removal script: the count removed, then the count left.
Removal read_removal(const PsRun& run) {
    if (!run.ok()) return {};
    const std::vector<std::string> lines = split_lines(trim(run.out));
    return {count_at(lines, 2), count_at(lines, 1)};
}

}  // namespace

RuleCount read_count(std::string_view text) {
    const std::optional<std::int64_t> number = parse_integer(text);
    if (!number || *number < 0 || *number > MOST_RULES) return std::nullopt;
    return number;
}

RuleCount last_count(const std::string& out) {
    return count_at(split_lines(trim(out)), 1);
}

RuleCount add_counts(RuleCount a, RuleCount b) {
    return a && b ? RuleCount{*a + *b} : std::nullopt;
}

std::string count_text(RuleCount count) {
    return count ? std::to_string(*count) : "uncounted";
}

RuleCount RuleSweeps::count(const std::string& prefix, const std::stop_token& stop) {
    const PsRun run = _powershell.run(scripts::count_rules(prefix), stop);
    return run.ok() ? last_count(run.out) : std::nullopt;
}

bool RuleSweeps::set_enabled(const std::string& prefix, bool enabled, const std::stop_token& stop) {
    const std::string script = scripts::set_rules_enabled(prefix, enabled);
    if (const auto reply = _powershell.run_persistent(script, stop)) {
        if (contains(reply->out, "NONE")) {
            logger.error("No rules under '{}*' to toggle (persistent)", prefix);
            return false;
        }
        if (reply->code == 0) return true;
        logger.warning("Persistent arm/disarm failed; retrying cold-start");
    }
    const PsRun run = _powershell.run(script, stop);
    const char* word = enabled ? "True" : "False";
    if (!run.ok()) {
        logger.error("Failed to set Enabled={} on '{}*': {}", word, prefix, clean_ps_error(run.err));
        return false;
    }
    if (contains(run.out, "NONE")) {
        logger.error("No rules found under '{}*' to toggle", prefix);
        return false;
    }
    return true;
}

Removal RuleSweeps::remove(const std::string& prefix, const std::stop_token& stop) {
    const Removal removal = read_removal(_powershell.run(scripts::remove_rules(prefix), stop));
    if (removal.removed > 0) logger.info("Removed {} rule(s) with prefix {}", *removal.removed, prefix);
    return removal;
}

bool RuleSweeps::remove_named(const std::string& name, const std::stop_token& stop) {
    return _powershell.run(scripts::remove_rules_named(name), stop).ok();
}

Removal RuleSweeps::remove_under(const std::vector<std::string>& prefixes) {
    const Removal removal = read_removal(_powershell.run(scripts::remove_rules_under(prefixes)));
    if (removal.removed > 0) logger.info("Removed {} stale kill-switch rule(s)", *removal.removed);
    return removal;
}

RuleSweeps::Teardown RuleSweeps::teardown(const std::vector<std::string>& prefixes) {
    const PsRun run = _powershell.run_file(scripts::teardown(prefixes));
    if (!run.ok()) return {{}, clean_ps_error(run.err)};
    return {read_removal(run), std::nullopt};
}

}  // namespace zephyn
