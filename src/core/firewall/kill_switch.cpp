#include "core/firewall/kill_switch.h"

#include <fmt/format.h>

#include "config/folders.h"
#include "config/processes.h"
#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

}  // namespace

KillSwitch::KillSwitch(ProcessRunner& runner, Clock& clock, std::filesystem::path temp_folder,
                       std::vector<std::string> self_candidates, const RulePrefixes& prefixes)
    : _prefixes{prefixes},
      _self_candidates{std::move(self_candidates)},
      _powershell{runner, clock, std::move(temp_folder)} {}

Removal KillSwitch::_clear_family(const RulePrefix& prefix) {
    Removal total{0, 0};
    std::vector<std::string> all{prefix.current};
    all.insert(all.end(), prefix.legacy.begin(), prefix.legacy.end());
    for (const std::string& each : all) {
        const Removal removal = _sweeps.remove(each);
        total = {add_counts(total.removed, removal.removed), add_counts(total.left, removal.left)};
    }
    return total;
}

Switched KillSwitch::_switch(const std::string& prefix, bool enabled, Switched State::*family,
                             const std::stop_token& stop) {
    Switched now = enabled ? Switched::on : Switched::off;
    if (!_sweeps.set_enabled(prefix, enabled, stop)) {
        // The switch may have happened wholly or in part. A family with no rule at all blocks nothing; one that
        // cannot be counted may.
        now = _sweeps.count(prefix, stop) == 0 ? Switched::off : Switched::unknown;
    }
    _update([&](State& state) { state.*family = now; });
    return now;
}

bool KillSwitch::is_apps_blocked() const {
    return _state_now().apps == Switched::on;
}

bool KillSwitch::is_apps_prearmed() const {
    return !_state_now().blocked_app_paths.empty();
}

bool KillSwitch::is_quic_blocked() const {
    return _state_now().quic == Switched::on;
}

bool KillSwitch::is_full_blocked() const {
    return _state_now().full == Switched::on;
}

bool KillSwitch::is_full_prearmed() const {
    return !_state_now().blocked_full_adapters.empty();
}

bool KillSwitch::is_shield_armed() const {
    return _state_now().shield == Switched::on;
}

bool KillSwitch::is_shield_prearmed() const {
    return !_state_now().shield_adapters.empty();
}

bool KillSwitch::is_ipv6_blocked() const {
    return _state_now().ipv6 == Switched::on;
}

Switched KillSwitch::switched(RuleFamily family) const {
    const State state = _state_now();
    switch (family) {
        case RuleFamily::apps: return state.apps;
        case RuleFamily::quic: return state.quic;
        case RuleFamily::full: return state.full;
        case RuleFamily::shield: return state.shield;
        case RuleFamily::ipv6: return state.ipv6;
    }
    return Switched::unknown;
}

bool KillSwitch::is_active() const {
    return _state_now().active_interface.has_value();
}

std::optional<std::string> KillSwitch::active_interface() const {
    return _state_now().active_interface;
}

FirewallState KillSwitch::firewall_state(std::stop_token stop) {
    const PsRun run = _powershell.run(scripts::firewall_state(), stop);
    // A failed run has written nothing, so the state keeps its defaults and does not enforce.
    return read_firewall_state(run.out);
}

KillSwitchResult KillSwitch::ensure_firewall_enabled(std::stop_token stop) {
    const FirewallState first = firewall_state(stop);
    if (first.enforcing) return {true, "firewall already enforcing"};
    const PsRun run = _powershell.run(scripts::enable_firewall(), stop);
    const FirewallState second = firewall_state(stop);
    if (second.enforcing) {
        logger.warning("Windows Firewall was NOT enforcing ({}) — ENABLED it; split depends on it.", first.text());
        return {true, "firewall enabled"};
    }
    return {false, fmt::format("could not enable firewall (err={}; state={})", clean_ps_error(run.err), second.text())};
}

TeardownResult KillSwitch::clear_all_fast() {
    const RuleSweeps::Teardown teardown = _sweeps.teardown(_prefixes.all());
    _update([](State& state) { state.active_interface.reset(); });
    if (teardown.failure) {
        logger.warning("clear_all_fast: single-call teardown failed ({}); falling back to per-prefix sweep",
                       *teardown.failure);
    } else if (!teardown.removal.clean()) {
        logger.warning("clear_all_fast: {} after the single call; falling back to per-prefix sweep",
                       teardown.removal.left ? fmt::format("{} rule(s) remain", *teardown.removal.left)
                                             : std::string{"the rules left could not be counted"});
    } else {
        if (teardown.removal.removed != 0) {
            logger.info("clear_all_fast: removed {} rule(s) in one PS call", count_text(teardown.removal.removed));
        }
        _state.set(State{});
        return {true, teardown.removal.removed};
    }
    TeardownResult sweep = cleanup_stale_rules();
    // A script that failed printed nothing to count; one that ran said what it removed.
    if (!teardown.failure) sweep.removed = add_counts(sweep.removed, teardown.removal.removed);
    return sweep;
}

TeardownResult KillSwitch::cleanup_stale_rules() {
    Removal total = _sweeps.remove_under([&] {
        std::vector<std::string> prefixes{_prefixes.adapter_block.current};
        prefixes.insert(prefixes.end(), _prefixes.adapter_block.legacy.begin(), _prefixes.adapter_block.legacy.end());
        return prefixes;
    }());
    const std::vector<const RulePrefix*> families{&_prefixes.apps, &_prefixes.full, &_prefixes.shield,
                                                  &_prefixes.quic, &_prefixes.ipv6, &_prefixes.self_exempt};
    std::vector<std::string> prefixes;
    prefixes.reserve(2 * families.size());
    for (const RulePrefix* family : families) prefixes.push_back(family->current);
    for (const RulePrefix* family : families)
        prefixes.insert(prefixes.end(), family->legacy.begin(), family->legacy.end());
    for (const std::string& prefix : prefixes) {
        const Removal removal = _sweeps.remove(prefix);
        total = {add_counts(total.removed, removal.removed), add_counts(total.left, removal.left)};
    }
    _update([&](State& state) {
        State fresh;
        fresh.active_interface = state.active_interface;
        for (Switched State::*family : {&State::apps, &State::full, &State::shield, &State::quic, &State::ipv6}) {
            fresh.*family = _after_removal(state.*family, total);
        }
        state = fresh;
    });
    if (total.clean()) return {true, total.removed};
    if (total.left) {
        logger.error("Kill-switch teardown: {} rule(s) still in place", *total.left);
    } else {
        logger.error("Kill-switch teardown: the rules left could not be counted");
    }
    return {false, total.removed};
}

KillSwitch& get_kill_switch() {
    static auto* const kill_switch = new KillSwitch{get_process_runner(), get_clock(), get_folders().MACHINE_DIR,
                                                    KillSwitch::own_program_candidates()};
    return *kill_switch;
}

}  // namespace zephyn
