// Whole rule families at once, by DisplayName prefix: count, switch on or off, remove. Each removal also counts what
// is left in the same run, so that nobody reports a block as lifted while a rule of it remains. Any thread: the
// counts and removals are cold runs of their own; switching goes through the persistent session. A `stop` ends the
// waiting, and the step counts as failed; the removals that undo a block are never given one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/firewall/powershell.h"

namespace zephyn {

struct Removal {
    /// The rules found and handed to removal.
    int removed = 0;
    /// Those still there afterwards; nothing when they could not be counted.
    std::optional<int> left;

    bool clean() const { return left == 0; }
};

/// The last line of a script's output as a whole number; 0 when there is none.
int last_number(const std::string& out);

class RuleSweeps {
public:
    explicit RuleSweeps(PowerShell& powershell) : _powershell{powershell} {}

    /// Rules of every state; 0 when PowerShell fails.
    int count(const std::string& prefix, const std::stop_token& stop = {});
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
