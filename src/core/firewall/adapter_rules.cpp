#include "core/firewall/adapter_rules.h"

#include "config/settings.h"
#include "core/firewall/list_text.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

}  // namespace

std::vector<std::string> AdapterRules::discover(const std::stop_token& stop) {
    std::vector<std::string> ids{std::string{APP_ID}};
    ids.insert(ids.end(), LEGACY_APP_IDS.begin(), LEGACY_APP_IDS.end());
    const PsRun run = _powershell.run(scripts::discover_adapters(ids), stop);
    if (!run.ok()) {
        logger.error("Failed to discover non-WireGuard adapters");
        return {};
    }
    std::vector<std::string> adapters = scripts::read_base64_lines(run.out);
    logger.info("Full-mode block candidates: {}", list_text(adapters));
    return adapters;
}

Creation AdapterRules::create(const std::vector<std::string>& adapters, bool enabled, const std::string& prefix,
                              const std::stop_token& stop) {
    std::vector<std::string> statements;
    statements.reserve(adapters.size());
    for (const std::string& adapter : adapters) {
        statements.push_back(scripts::adapter_rule(adapter_rule_name(prefix, adapter), adapter, enabled));
    }
    const PsRun run = _powershell.run(scripts::replace_rules(prefix, statements), stop);
    if (!run.ok()) {
        logger.error("Batch full-rule create failed: {}", clean_ps_error(run.err));
        return {};
    }
    return Creation::counted(last_count(run.out));
}

Creation AdapterRules::create_ipv6(const std::vector<std::string>& adapters, const std::stop_token& stop) {
    const std::string& prefix = _prefixes.ipv6.current;
    for (const std::string_view remote : {IPV6_REMOTE_PRIMARY, IPV6_REMOTE_FALLBACK}) {
        if (stop.stop_requested()) break;
        _sweeps.remove(prefix, stop);
        std::vector<std::string> statements;
        statements.reserve(adapters.size());
        for (const std::string& adapter : adapters) {
            statements.push_back(scripts::ipv6_rule(adapter_rule_name(prefix, adapter), adapter, remote));
        }
        const PsRun run =
            _powershell.run(scripts::batch(statements, scripts::count_rules(prefix), scripts::Joint::one_line), stop);
        if (!run.ok()) {
            logger.error("Batch IPv6-rule create failed (remote={}): {}", remote, clean_ps_error(run.err));
            continue;
        }
        const Creation created = Creation::counted(last_count(run.out));
        if (created.ok) {
            if (remote != IPV6_REMOTE_PRIMARY) {
                logger.warning("IPv6 block created via fallback ranges (Internet6 keyword produced no rule)");
            }
            return created;
        }
        logger.warning("IPv6 block produced 0 rules with remote={}; trying next form", remote);
    }
    return {};
}

bool AdapterRules::create_one(const std::string& rule_name, const std::string& adapter, const std::stop_token& stop) {
    _sweeps.remove_named(rule_name, stop);
    const PsRun run = _powershell.run(scripts::single_adapter_rule(rule_name, adapter), stop);
    if (!run.ok()) {
        logger.error("Failed to block adapter '{}': {}", adapter, clean_ps_error(run.err));
        return false;
    }
    return true;
}

std::optional<std::string> find_wireguard_adapter(ProcessRunner& runner, Clock& clock,
                                                  const std::optional<std::string>& preferred_name,
                                                  const std::stop_token& stop) {
    PowerShell powershell{runner, clock, {}};
    const PsRun run = powershell.run(scripts::find_wireguard_adapter(preferred_name.value_or("")), stop);
    if (!run.ok()) {
        logger.error("Failed to enumerate WireGuard adapters");
        return std::nullopt;
    }
    const std::vector<std::string> lines = scripts::read_base64_lines(run.out);
    if (lines.empty()) return std::nullopt;
    return lines.front();
}

}  // namespace zephyn
