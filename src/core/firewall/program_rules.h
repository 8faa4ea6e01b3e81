// Creating the per-program Block rules of split mode and of the QUIC clamp: all in one script file, or in chunks of
// cold runs when that fails. A batch is judged by counting the rules afterwards: those of its own set when it adds to
// the family, the family's when it makes it anew. Any thread; a `stop` ends the waiting and the creation counts what
// there is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/firewall/rule_families.h"
#include "core/firewall/rule_sweeps.h"

namespace zephyn {

struct Creation {
    /// Whether any rule of the family exists now; when adding to it, whether every rule of the set does.
    bool ok = false;
    /// The rules under the family's current prefix afterwards.
    int count = 0;

    /// A count that could not be read fails the creation as no rule would: a block is never believed in place on a
    /// number that nobody can trust.
    static Creation counted(RuleCount rules) {
        return rules ? Creation{*rules > 0, static_cast<int>(*rules)} : Creation{};
    }
};

class ProgramRules {
public:
    static constexpr std::size_t CHUNK_SIZE = 8;

    ProgramRules(PowerShell& powershell, RuleSweeps& sweeps, const RulePrefixes& prefixes)
        : _powershell{powershell}, _sweeps{sweeps}, _prefixes{prefixes} {}

    /// Nothing for a path that is too long.
    std::optional<std::string> statement(const std::string& exe_path, bool enabled) const;

    /// In one script file. With `skip_existing` a rule is made only where none of its name exists, and a failed run
    /// is a failure that removes nothing; without it a failed run falls back on the chunks.
    Creation create(const std::vector<std::string>& exe_paths, bool enabled, bool skip_existing = false,
                    const std::stop_token& stop = {});
    /// Removes the family's rules, then creates them eight to a cold run.
    Creation create_in_chunks(const std::vector<std::string>& exe_paths, bool enabled,
                              const std::stop_token& stop = {});
    /// Removes the QUIC rules, then creates them eight to a cold run.
    Creation create_quic(const std::vector<std::string>& exe_paths, const std::stop_token& stop = {});
    /// One rule on, under a name of the caller's.
    bool create_one(const std::string& rule_name, const std::string& exe_path, const std::stop_token& stop = {});

private:
    Creation _chunks(const std::vector<std::string>& statements, const std::string& prefix, const char* what,
                     const std::stop_token& stop);

    PowerShell& _powershell;
    RuleSweeps& _sweeps;
    const RulePrefixes& _prefixes;
};

}  // namespace zephyn
