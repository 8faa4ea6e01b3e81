// The split-mode application block and the QUIC clamp: per-program Block rules.
#include <algorithm>
#include <iterator>
#include <set>

#include <fmt/format.h>

#include "core/firewall/kill_switch.h"
#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/program_scan.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

std::vector<std::string> ascending_union(const std::vector<std::string>& stored, const std::vector<std::string>& more) {
    std::set<std::string> all{stored.begin(), stored.end()};
    all.insert(more.begin(), more.end());
    return {all.begin(), all.end()};
}

const KillSwitchResult NO_PATHS{false, "no app paths provided"};

}  // namespace

std::vector<std::string> wanted_paths(const std::vector<std::string>& app_paths) {
    std::set<std::string> wanted;
    for (const std::string& path : app_paths) {
        if (!trim(path).empty()) wanted.insert(windows_path::normalize(path));
    }
    return {wanted.begin(), wanted.end()};
}

KillSwitchResult KillSwitch::arm_apps_immediate(const std::vector<std::string>& app_paths, std::stop_token stop) {
    const std::vector<std::string> wanted = wanted_paths(app_paths);
    if (wanted.empty()) return NO_PATHS;
    const State before = _state_now();

    const Creation creation = _program_rules.create(wanted, true, true, stop);
    if (!creation.ok) {
        // The rules that exist may be on or off, and those it made are on: the paths stay as they were, so that a
        // repeat makes the rest, and a disarm switches whatever there is.
        if (before.apps == Switched::off) _update([](State& state) { state.apps = Switched::unknown; });
        if (creation.count == 0) {
            logger.error("arm_apps_immediate: failed to create any rule");
        } else {
            logger.error("arm_apps_immediate: creation failed with {} rule(s) present", creation.count);
        }
        return {false, "failed to create immediate app-block rules"};
    }
    _update([&](State& state) { state.blocked_app_paths = ascending_union(state.blocked_app_paths, wanted); });
    // Rules of the family that already existed, switched off, were kept so by the existence test: those of a
    // pre-armed or disarmed family, and those that a refused removal left and this instance no longer knows.
    if (before.apps != Switched::on && _switch(_prefixes.apps.current, true, &State::apps, stop) != Switched::on) {
        return {false, "failed to enable app rules"};
    }
    _update([](State& state) { state.apps = Switched::on; });
    logger.warning(
        "Kill switch ARMED IMMEDIATELY (split) — {} main executable(s) blocked at connect ({} app rule(s) "
        "total). No leak while the rest pre-arm.",
        wanted.size(), creation.count);
    return {true, fmt::format("armed {} main app(s) immediately", wanted.size())};
}

KillSwitchResult KillSwitch::prearm_apps(const std::vector<std::string>& app_paths, std::stop_token stop) {
    const std::vector<std::string> wanted = wanted_paths(app_paths);
    if (wanted.empty()) return NO_PATHS;
    const State before = _state_now();
    const std::size_t n = wanted.size();

    if (before.apps == Switched::on && before.blocked_app_paths == wanted && !before.apps_partial) {
        logger.info(
            "prearm_apps: kill switch already ARMED for this set (switch in progress) — keeping rules, not "
            "re-creating");
        return {true, "kept armed rules (switch)"};
    }
    // Rules that may be on are never removed to be made again: the programs would be let out until the next arm.
    if (before.apps != Switched::off) {
        const Creation creation = _program_rules.create(wanted, true, true, stop);
        if (!creation.ok) {
            if (creation.count == 0) {
                logger.error("prearm_apps (armed/additive): no rules exist");
            } else {
                logger.error("prearm_apps (armed/additive): creation failed with {} rule(s) present", creation.count);
            }
            return {false, "failed to create app-block rules"};
        }
        _update([&](State& state) {
            state.blocked_app_paths = ascending_union(state.blocked_app_paths, wanted);
            state.apps_partial = false;
        });
        const std::string message =
            fmt::format("armed-additive prearm: {} app rule(s) now present (target set {})", creation.count, n);
        logger.info("{}", message);
        return {true, message};
    }

    const Removal removal = _sweeps.remove(_prefixes.apps.current, stop);
    _update([&](State& state) {
        state.blocked_app_paths = {};
        state.apps = _after_removal(before.apps, removal);
    });
    const Creation creation = _program_rules.create(wanted, false, false, stop);
    if (creation.count == 0) {
        logger.error("prearm_apps: failed to create any rule");
        return {false, "failed to create app-block rules"};
    }
    _update([&](State& state) {
        state.blocked_app_paths = wanted;
        state.apps_partial = static_cast<std::size_t>(creation.count) < n;
    });
    const std::string message = fmt::format("pre-armed {}/{} app rule(s) (disabled)", creation.count, n);
    if (static_cast<std::size_t>(creation.count) < n) {
        logger.error("prearm_apps PARTIAL: {}/{} created", creation.count, n);
        return {true, message + " — PARTIAL"};
    }
    logger.info("{}", message);
    return {true, message};
}

KillSwitchResult KillSwitch::arm_apps(std::stop_token stop) {
    const State before = _state_now();
    if (before.blocked_app_paths.empty()) return {false, "no pre-armed app rules to arm"};
    if (before.apps == Switched::on) return {true, "already armed"};
    if (_switch(_prefixes.apps.current, true, &State::apps, stop) != Switched::on) {
        return {false, "failed to enable app rules"};
    }
    logger.warning("Kill switch ARMED (split) — {} executable(s) now blocked on all interfaces. No leak.",
                   before.blocked_app_paths.size());
    return {true, "armed"};
}

KillSwitchResult KillSwitch::disarm_apps(std::stop_token stop) {
    const State before = _state_now();
    if (before.apps == Switched::off) return {true, "not armed"};
    if (_switch(_prefixes.apps.current, false, &State::apps, stop) != Switched::off) {
        return {false, "failed to disable app rules"};
    }
    logger.info("Kill switch disarmed (split) — app rules disabled");
    return {true, "disarmed"};
}

KillSwitchResult KillSwitch::clear_apps() {
    return _cleared(_forget_family(_prefixes.apps, &State::blocked_app_paths, &State::apps, &State::apps_partial),
                    "apps", "app");
}

KillSwitchResult KillSwitch::keep_apps(const std::vector<std::string>& app_paths, std::stop_token stop) {
    const std::vector<std::string> kept = wanted_paths(app_paths);
    const std::vector<std::string> held = _state_now().blocked_app_paths;
    std::vector<std::string> others;
    std::set_difference(held.begin(), held.end(), kept.begin(), kept.end(), std::back_inserter(others));
    if (others.empty()) return {true, "no other app rules"};

    std::vector<std::string> statements;
    std::vector<std::string> names;
    for (const std::string& path : others) {
        names.push_back(program_rule_name(_prefixes.apps.current, path));
        statements.push_back(scripts::remove_rules_named(names.back()));
    }
    const PsRun run = _powershell.run_file(
        scripts::batch(statements, scripts::count_rules_named(names), scripts::Joint::lines), stop);
    const RuleCount left = run.ok() ? last_count(run.out) : std::nullopt;
    if (left != 0) {
        // The paths stay known, so that a disarm or a clear still reaches every rule that may be left.
        logger.error("keep_apps: {} rule(s) of other programs left", count_text(left));
        return {false, "failed to remove other app rules"};
    }
    _update([&](State& state) {
        std::vector<std::string> remaining;
        std::set_difference(state.blocked_app_paths.begin(), state.blocked_app_paths.end(), others.begin(),
                            others.end(), std::back_inserter(remaining));
        state.blocked_app_paths = std::move(remaining);
    });
    logger.info("Kept the app rules of {} program(s); removed those of {} other(s)", kept.size(), others.size());
    return {true, fmt::format("removed the rules of {} other app(s)", others.size())};
}

KillSwitchResult KillSwitch::block_apps(const std::vector<std::string>& app_paths, std::stop_token stop) {
    const KillSwitchResult prearmed = prearm_apps(app_paths, stop);
    return prearmed.ok ? arm_apps(stop) : prearmed;
}

KillSwitchResult KillSwitch::block_quic(const std::vector<std::string>& app_paths, std::stop_token stop) {
    const std::vector<std::string> wanted = wanted_paths(app_paths);
    if (wanted.empty()) return NO_PATHS;
    const State before = _state_now();
    if (before.quic == Switched::on && before.quic_blocked_paths == wanted)
        return {true, "quic clamp already in place"};
    const std::size_t n = wanted.size();

    const Creation creation = _program_rules.create_quic(wanted, stop);
    if (creation.count == 0) {
        // The creation removed the clamp that was there, so no set of programs is clamped any more; rules that it
        // made but could not count may be.
        _update([](State& state) {
            state.quic_blocked_paths = {};
            state.quic = Switched::unknown;
        });
        logger.error("block_quic: failed to create any QUIC rule");
        return {false, "failed to create QUIC-block rules"};
    }
    _update([&](State& state) {
        state.quic_blocked_paths = wanted;
        state.quic = Switched::on;
    });
    const std::string message = fmt::format("QUIC clamp on {}/{} app(s) (UDP/443 blocked)", creation.count, n);
    if (static_cast<std::size_t>(creation.count) < n) {
        logger.warning("block_quic PARTIAL: {}/{}", creation.count, n);
        return {true, message + " — PARTIAL"};
    }
    logger.info("{}", message);
    return {true, message};
}

KillSwitchResult KillSwitch::clear_quic() {
    return _cleared(_forget_family(_prefixes.quic, &State::quic_blocked_paths, &State::quic), "quic", "QUIC");
}

std::vector<std::string> KillSwitch::find_executables_in_folder(const std::string& folder_path) {
    ProgramScan scan = find_programs(folder_path);
    if (!scan.failure.empty()) logger.error("Executable scan failed for {}: {}", folder_path, scan.failure);
    return std::move(scan.paths);
}

}  // namespace zephyn
