// The families of Block rules per physical adapter: the full-mode block, the transition shield and the IPv6 block;
// and the Allow rules for the program itself that go with the first two.
#include <QCoreApplication>
#include <set>

#include <fmt/format.h>

#include "core/firewall/kill_switch.h"
#include "core/firewall/list_text.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "platform/environment.h"
#include "support/files.h"
#include "support/log.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

bool is_rooted(const std::string& path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

struct KillSwitch::AdapterFamily {
    RulePrefix RulePrefixes::*prefix;
    std::vector<std::string> State::*adapters;
    Switched State::*switched;
    /// In messages: "full", "shield".
    std::string_view word;
    std::string_view create_failure;
    /// A pre-arm of the armed family with its own adapters keeps it armed.
    bool keeps_armed_set;
    /// With the adapter list in its place.
    std::string_view armed_line;
    std::string_view disarmed_line;
};

const KillSwitch::AdapterFamily KillSwitch::FULL{
    &RulePrefixes::full,
    &State::blocked_full_adapters,
    &State::full,
    "full",
    "failed to create full-mode rules",
    false,
    "Kill switch ARMED (full) — outbound blocked on {}. No leak.",
    "Kill switch disarmed (full)",
};

const KillSwitch::AdapterFamily KillSwitch::SHIELD{
    &RulePrefixes::shield,
    &State::shield_adapters,
    &State::shield,
    "shield",
    "failed to create shield rules",
    true,
    "Transition SHIELD ARMED — physical NIC outbound blocked on {} (split no-tunnel window). No leak.",
    "Transition shield disarmed — physical NIC restored",
};

std::vector<std::string> KillSwitch::_adapter_list(const std::optional<std::vector<std::string>>& given,
                                                   const std::stop_token& stop) {
    const std::vector<std::string> source = given && !given->empty() ? *given : _adapter_rules.discover(stop);
    std::set<std::string> names;
    for (const std::string& name : source) {
        if (!trim(name).empty()) names.insert(name);
    }
    return {names.begin(), names.end()};
}

KillSwitchResult KillSwitch::_prearm(const AdapterFamily& family, const std::optional<std::vector<std::string>>& given,
                                     const std::stop_token& stop) {
    const std::vector<std::string> adapters = _adapter_list(given, stop);
    if (adapters.empty()) return {false, "no physical adapters found"};
    const State before = _state_now();
    if (family.keeps_armed_set && before.*family.switched == Switched::on && before.*family.adapters == adapters) {
        return {true, "kept armed shield"};
    }
    const std::string& prefix = (_prefixes.*family.prefix).current;
    const Removal removal = _sweeps.remove(prefix, stop);
    _update([&](State& state) {
        state.*family.adapters = {};
        state.*family.switched = _after_removal(before.*family.switched, removal);
    });
    const Creation creation = _adapter_rules.create(adapters, false, prefix, stop);
    if (creation.count == 0) return {false, std::string{family.create_failure}};
    _update([&](State& state) { state.*family.adapters = adapters; });
    const std::string message =
        fmt::format("pre-armed {}/{} {} rule(s) (disabled)", creation.count, adapters.size(), family.word);
    logger.info("{}", message);
    return {true, message};
}

void KillSwitch::_ensure_self_exempt_rules_for(std::string_view family_word, const std::stop_token& stop) {
    try {
        ensure_self_exempt_rules(stop);
    } catch (...) {
        logger.exception("ensure_self_exempt_rules ({}) raised; continuing", family_word);
    }
}

KillSwitchResult KillSwitch::_arm(const AdapterFamily& family, const std::stop_token& stop) {
    const bool shield = &family == &SHIELD;
    if ((_state_now().*family.adapters).empty()) {
        if (!shield) return {false, "no pre-armed full rules to arm"};
        if (!prearm_shield(std::nullopt, stop).ok) return {false, "no pre-armed shield rules to arm"};
    }
    if (_state_now().*family.switched == Switched::on) return {true, "already armed"};
    _ensure_self_exempt_rules_for(family.word, stop);

    const std::string& prefix = (_prefixes.*family.prefix).current;
    bool switched = _switch(prefix, true, family.switched, stop) == Switched::on;
    if (!switched && shield) {
        // The rules have gone missing, removed by a clear: make them again and switch once more.
        prearm_shield(_state_now().shield_adapters, stop);
        switched = _switch(prefix, true, family.switched, stop) == Switched::on;
    }
    if (!switched) return {false, fmt::format("failed to enable {} rules", family.word)};
    logger.warning(fmt::runtime(family.armed_line), list_text(_state_now().*family.adapters));
    return {true, "armed"};
}

KillSwitchResult KillSwitch::_disarm(const AdapterFamily& family, const std::stop_token& stop) {
    const State before = _state_now();
    if (before.*family.switched == Switched::off) return {true, "not armed"};
    if (_switch((_prefixes.*family.prefix).current, false, family.switched, stop) != Switched::off) {
        return {false, fmt::format("failed to disable {} rules", family.word)};
    }
    logger.info("{}", family.disarmed_line);
    return {true, "disarmed"};
}

Removal KillSwitch::_forget_family(const RulePrefix& prefix, std::vector<std::string> State::*held,
                                   Switched State::*switched, bool State::*partial) {
    const Removal removal = _clear_family(prefix);
    _update([&](State& state) {
        state.*held = {};
        state.*switched = _after_removal(state.*switched, removal);
        if (partial != nullptr) state.*partial = false;
    });
    return removal;
}

KillSwitchResult KillSwitch::_cleared(const Removal& removal, std::string_view name, std::string_view word) {
    const auto [removed, left] = removal;
    if (left != 0) {
        const std::string what = left ? fmt::format("{} {} rule(s) still in place", *left, word)
                                      : fmt::format("{} rules left uncounted", word);
        logger.error("clear_{}: {}", name, what);
        return {false, fmt::format("cleared {} {} rule(s); {}", count_text(removed), word, what)};
    }
    return {true, fmt::format("cleared {} {} rule(s)", count_text(removed), word)};
}

KillSwitchResult KillSwitch::_clear(const AdapterFamily& family) {
    const Removal removal = _forget_family(_prefixes.*family.prefix, family.adapters, family.switched);
    try {
        clear_self_exempt_rules();
    } catch (...) {
        logger.exception("clear_self_exempt_rules ({}) raised; continuing", family.word);
    }
    return _cleared(removal, family.word, family.word);
}

KillSwitchResult KillSwitch::prearm_full(const std::optional<std::vector<std::string>>& physical_adapters,
                                         std::stop_token stop) {
    return _prearm(FULL, physical_adapters, stop);
}

KillSwitchResult KillSwitch::arm_full(std::stop_token stop) {
    return _arm(FULL, stop);
}

KillSwitchResult KillSwitch::disarm_full(std::stop_token stop) {
    return _disarm(FULL, stop);
}

KillSwitchResult KillSwitch::clear_full() {
    return _clear(FULL);
}

KillSwitchResult KillSwitch::block_full(const std::optional<std::vector<std::string>>& physical_adapters,
                                        std::stop_token stop) {
    const KillSwitchResult prearmed = prearm_full(physical_adapters, stop);
    return prearmed.ok ? arm_full(stop) : prearmed;
}

KillSwitchResult KillSwitch::prearm_shield(const std::optional<std::vector<std::string>>& physical_adapters,
                                           std::stop_token stop) {
    return _prearm(SHIELD, physical_adapters, stop);
}

KillSwitchResult KillSwitch::arm_shield(std::stop_token stop) {
    return _arm(SHIELD, stop);
}

KillSwitchResult KillSwitch::disarm_shield(std::stop_token stop) {
    return _disarm(SHIELD, stop);
}

KillSwitchResult KillSwitch::clear_shield() {
    return _clear(SHIELD);
}

std::vector<std::string> KillSwitch::own_program_candidates() {
    std::vector<std::string> candidates{path_text(platform::executable_path())};
    if (QCoreApplication::instance() && !QCoreApplication::arguments().isEmpty()) {
        candidates.push_back(QCoreApplication::arguments().front().toStdString());
    }
    return candidates;
}

std::vector<std::string> KillSwitch::self_exempt_programs() const {
    std::vector<std::string> kept;
    for (const std::string& candidate : _self_candidates) {
        if (candidate.empty()) continue;
        std::error_code error;
        const std::string absolute =
            is_rooted(candidate) ? candidate
                                 : windows_path::join(path_text(std::filesystem::current_path(error)), candidate);
        if (error) continue;
        const std::string path = windows_path::normalize(absolute);
        if (!windows_path::is_program(path) || !std::filesystem::is_regular_file(to_path(path), error)) continue;
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
    }
    return kept;
}

KillSwitchResult KillSwitch::ensure_self_exempt_rules(std::stop_token stop) {
    const std::vector<std::string> programs = self_exempt_programs();
    if (programs.empty()) return {true, "no self image to exempt"};
    const std::string& prefix = _prefixes.self_exempt.current;
    std::vector<std::string> statements;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (char_count(programs[i]) > LONGEST_PROGRAM_PATH) continue;
        statements.push_back(scripts::self_exempt_rule(prefix + std::to_string(i), programs[i]));
    }
    const PsRun run =
        _powershell.run(scripts::batch(statements, scripts::count_rules(prefix), scripts::Joint::one_line), stop);
    if (!run.ok()) {
        logger.error("Self-exempt allow-rule create failed: {}", clean_ps_error(run.err));
        return {false, "failed to create self-exempt rules"};
    }
    const Creation created = Creation::counted(last_count(run.out));
    if (!created.ok) {
        logger.error("Self-exempt allow rules: none counted for {}", list_text(programs));
        return {false, "failed to create self-exempt rules"};
    }
    logger.info("Self-exempt allow rules ensured ({}) for {}", created.count, list_text(programs));
    return {true, fmt::format("self-exempt rules: {}", created.count)};
}

KillSwitchResult KillSwitch::clear_self_exempt_rules() {
    const auto [removed, left] = _clear_family(_prefixes.self_exempt);
    return {true, fmt::format("cleared {} self-exempt rule(s)", count_text(removed))};
}

KillSwitchResult KillSwitch::block_ipv6(const std::optional<std::vector<std::string>>& physical_adapters,
                                        std::stop_token stop) {
    const std::vector<std::string> adapters = _adapter_list(physical_adapters, stop);
    if (adapters.empty()) return {false, "no physical adapters found"};
    const State before = _state_now();
    if (before.ipv6 == Switched::on && before.ipv6_blocked_adapters == adapters) {
        return {true, "ipv6 clamp already in place"};
    }

    const Creation creation = _adapter_rules.create_ipv6(adapters, stop);
    if (creation.count == 0) {
        // The creation removed the block that was there, so no set of adapters is blocked any more; rules that it
        // made but could not count may be.
        _update([](State& state) {
            state.ipv6_blocked_adapters = {};
            state.ipv6 = Switched::unknown;
        });
        logger.error("block_ipv6: failed to create any IPv6 rule");
        return {false, "failed to create IPv6-block rules"};
    }
    _update([&](State& state) {
        state.ipv6_blocked_adapters = adapters;
        state.ipv6 = Switched::on;
    });
    const std::string message =
        fmt::format("IPv6 internet blocked on {}/{} adapter(s)", creation.count, adapters.size());
    if (static_cast<std::size_t>(creation.count) < adapters.size()) {
        logger.warning("block_ipv6 PARTIAL: {}/{}", creation.count, adapters.size());
        return {true, message + " — PARTIAL"};
    }
    logger.warning("IPv6 internet kill ENGAGED on {} (outbound Internet6 blocked). No IPv6 leak.", list_text(adapters));
    return {true, message};
}

KillSwitchResult KillSwitch::clear_ipv6() {
    return _cleared(_forget_family(_prefixes.ipv6, &State::ipv6_blocked_adapters, &State::ipv6), "ipv6", "IPv6");
}

}  // namespace zephyn
