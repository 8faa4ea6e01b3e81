// Whole rule families at once, by DisplayName prefix: count, switch on or off, remove. Each removal also counts what
// is left in the same run, so that nobody reports a block as lifted while a rule of it remains. Any thread: the
// counts and removals are cold runs of their own; switching goes through the persistent session. A `stop` ends the
// waiting, and the step counts as failed; the removals that undo a block are never given one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/firewall/powershell.h"

namespace zephyn {

/// A number of rules as a script printed it. A firewall holds some thousands at most, so a count is believed only as a
/// whole number from 0 to this bound; anything else could not be counted, which is never read as zero nor wrapped,
/// and a sum of counts (in 64 bits, where bounded counts cannot overflow) with one that could not be counted could
/// not be counted either.
using RuleCount = std::optional<std::int64_t>;
inline constexpr std::int64_t MOST_RULES = 1'000'000;

/// The text as a count; nothing when it is not one.
RuleCount read_count(std::string_view text);
/// The last line of a script's output as a count; nothing when there is none.
RuleCount last_count(const std::string& out);
RuleCount add_counts(RuleCount a, RuleCount b);
/// The number, or "uncounted".
std::string count_text(RuleCount count);

struct Removal {
    /// The rules found and handed to removal; nothing when they could not be counted.
    RuleCount removed;
    /// Those still there afterwards; nothing when they could not be counted.
    RuleCount left;

    bool clean() const { return left == 0; }
};

class RuleSweeps {
public:
    explicit RuleSweeps(PowerShell& powershell) : _powershell{powershell} {}

    /// Rules of every state; nothing when PowerShell fails.
    RuleCount count(const std::string& prefix, const std::stop_token& stop = {});
    /// False when no rule lies under the prefix or switching failed. Tries the session first, then a cold run.
    bool set_enabled(const std::string& prefix, bool enabled, const std::stop_token& stop = {});
    Removal remove(const std::string& prefix, const std::stop_token& stop = {});
    /// Every rule of exactly this DisplayName. Whether the run succeeded.
    bool remove_named(const std::string& name, const std::stop_token& stop = {});
    /// The rules under several prefixes, in one run.
    Removal remove_under(const std::vector<std::string>& prefixes);

    struct Teardown {
        Removal removal;
        /// Why the script failed, when it did.
        std::optional<std::string> failure;
    };
    /// The whole teardown in one script file.
    Teardown teardown(const std::vector<std::string>& prefixes);

private:
    PowerShell& _powershell;
};

}  // namespace zephyn
