// The legacy adapter block: one Block rule on the WireGuard adapter, so that what goes through the tunnel stops.
#include "core/firewall/kill_switch.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

}  // namespace

KillSwitchResult KillSwitch::enable(const std::string& vpn_interface_name, std::stop_token stop) {
    if (trim(vpn_interface_name).empty()) return {false, "vpn_interface_name is required"};
    const std::optional<std::string> active = _state_now().active_interface;
    if (active == vpn_interface_name) {
        logger.debug("Kill switch already active on '{}'", vpn_interface_name);
        return {true, "already active"};
    }
    const RulePrefix& family = _prefixes.adapter_block;
    if (active && !active->empty()) {
        logger.info("Switching kill switch: {} -> {}", *active, vpn_interface_name);
        _sweeps.remove_named(adapter_rule_name(family.current, *active));
        _update([](State& state) { state.active_interface.reset(); });
    }
    const std::string rule_name = adapter_rule_name(family.current, vpn_interface_name);
    _sweeps.remove_named(rule_name, stop);
    const PsRun run = _powershell.run(scripts::single_adapter_rule(rule_name, vpn_interface_name), stop);
    if (!run.ok()) {
        const std::string cleaned = clean_ps_error(run.err);
        logger.error("Failed to enable kill switch on '{}': {}", vpn_interface_name, cleaned);
        return {false, "firewall rule creation failed: " + cleaned};
    }
    _update([&](State& state) { state.active_interface = vpn_interface_name; });
    logger.warning("Kill switch ENGAGED on adapter '{}'. All outbound traffic on this interface is blocked.",
                   vpn_interface_name);
    return {true, "kill switch active on " + vpn_interface_name};
}

KillSwitchResult KillSwitch::disable() {
    const RulePrefix& family = _prefixes.adapter_block;
    std::vector<std::string> prefixes{family.current};
    prefixes.insert(prefixes.end(), family.legacy.begin(), family.legacy.end());
    const std::optional<std::string> active = _state_now().active_interface;
    if (!active || active->empty()) {
        _sweeps.remove_under(prefixes);
        return {true, "not active"};
    }
    const bool removed = _sweeps.remove_named(adapter_rule_name(family.current, *active));
    _update([](State& state) { state.active_interface.reset(); });
    if (removed) {
        logger.info("Kill switch released on '{}'", *active);
        return {true, "kill switch released on " + *active};
    }
    logger.error("Failed to remove block rule for '{}'", *active);
    _sweeps.remove_under(prefixes);
    return {false, "could not cleanly release kill switch on " + *active};
}

}  // namespace zephyn
