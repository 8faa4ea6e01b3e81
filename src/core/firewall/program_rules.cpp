#include "core/firewall/program_rules.h"

#include "core/firewall/rule_names.h"
#include "core/firewall/scripts.h"
#include "support/log.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.kill_switch"};

bool fits(const std::string& exe_path) {
    return char_count(exe_path) <= LONGEST_PROGRAM_PATH;
}

}  // namespace

std::optional<std::string> ProgramRules::statement(const std::string& exe_path, bool enabled) const {
    if (!fits(exe_path)) return std::nullopt;
    return scripts::program_rule(program_rule_name(_prefixes.apps.current, exe_path), exe_path, enabled);
}

Creation ProgramRules::create(const std::vector<std::string>& exe_paths, bool enabled, bool skip_existing,
                              const std::stop_token& stop) {
    const std::string& prefix = _prefixes.apps.current;
    std::vector<std::string> statements;
    std::vector<std::string> names;
    for (const std::string& path : exe_paths) {
        const auto made = statement(path, enabled);
        if (!made) continue;
        names.push_back(program_rule_name(prefix, path));
        statements.push_back(skip_existing ? scripts::unless_rule_exists(names.back(), *made) : *made);
    }
    if (statements.empty()) return {};

    const auto fallback = [&]() -> Creation {
        if (!skip_existing) return create_in_chunks(exe_paths, enabled, stop);
        // Rules that may already be on and blocking are never dropped, not even for a moment.
        return {false, Creation::counted(_sweeps.count(prefix, stop)).count};
    };
    // A run that adds to a family is judged by the rules of its own set: a refused statement inside it leaves the
    // family's count as high as the rules that were there before.
    const std::string tail = skip_existing ? scripts::count_rules_named(names) + "\n" + scripts::count_rules(prefix)
                                           : scripts::count_rules(prefix);
    const PsRun run = _powershell.run_file(scripts::batch(statements, tail, scripts::Joint::lines), stop);
    if (!run.ok() && _powershell.files_refused()) {
        // Where the execution policy refuses script files and the script is too long for one command line, the
        // same statements run in pieces; those of `skip_existing` still keep the rules that exist, and the set is
        // judged by its own rules again.
        const Creation made = _chunks(statements, prefix, "App-rule", stop);
        if (!skip_existing) return made;
        const PsRun counted = _powershell.run(scripts::count_rules_named(names), stop);
        const RuleCount of_set = counted.ok() ? read_count(trim(counted.out)) : std::nullopt;
        if (of_set != static_cast<std::int64_t>(names.size())) {
            logger.error("App-rule pieces: {}/{} rule(s) of the set present", count_text(of_set), names.size());
            return {false, made.count};
        }
        return made;
    }
    if (!run.ok()) {
        logger.error("Script app-rule create failed: {}", clean_ps_error(run.err));
        return fallback();
    }
    const auto lines = split_lines(trim(run.out));
    const RuleCount printed = lines.empty() ? std::nullopt : read_count(lines.back());
    if (skip_existing) {
        const RuleCount of_set = lines.size() < 2 ? std::nullopt : read_count(lines[lines.size() - 2]);
        if (!printed || of_set != static_cast<std::int64_t>(names.size())) {
            logger.error("Script app-rule create: {}/{} rule(s) of the set present", count_text(of_set), names.size());
            return fallback();
        }
        return Creation::counted(printed);
    }
    const Creation created = Creation::counted(printed ? printed : _sweeps.count(prefix, stop));
    if (!created.ok) return fallback();
    return created;
}

Creation ProgramRules::_chunks(const std::vector<std::string>& statements, const std::string& prefix, const char* what,
                               const std::stop_token& stop) {
    if (statements.empty()) return {};
    for (std::size_t i = 0; i < statements.size() && !stop.stop_requested(); i += CHUNK_SIZE) {
        const auto end = statements.begin() + static_cast<std::ptrdiff_t>(std::min(statements.size(), i + CHUNK_SIZE));
        const PsRun run = _powershell.run(
            scripts::batch({statements.begin() + static_cast<std::ptrdiff_t>(i), end}, {}, scripts::Joint::one_line),
            stop);
        if (!run.ok()) logger.error("{} chunk {} failed: {}", what, i / CHUNK_SIZE, clean_ps_error(run.err));
    }
    return Creation::counted(_sweeps.count(prefix, stop));
}

Creation ProgramRules::create_in_chunks(const std::vector<std::string>& exe_paths, bool enabled,
                                        const std::stop_token& stop) {
    _sweeps.remove(_prefixes.apps.current, stop);
    std::vector<std::string> statements;
    for (const std::string& path : exe_paths) {
        if (auto made = statement(path, enabled)) statements.push_back(std::move(*made));
    }
    return _chunks(statements, _prefixes.apps.current, "Batch app-rule", stop);
}

Creation ProgramRules::create_quic(const std::vector<std::string>& exe_paths, const std::stop_token& stop) {
    const std::string& prefix = _prefixes.quic.current;
    _sweeps.remove(prefix, stop);
    std::vector<std::string> statements;
    for (const std::string& path : exe_paths) {
        if (fits(path)) statements.push_back(scripts::quic_rule(program_rule_name(prefix, path), path));
    }
    return _chunks(statements, prefix, "QUIC-rule", stop);
}

bool ProgramRules::create_one(const std::string& rule_name, const std::string& exe_path, const std::stop_token& stop) {
    if (!fits(exe_path)) {
        logger.error("Path too long for firewall rule: {}", exe_path);
        return false;
    }
    _sweeps.remove_named(rule_name, stop);
    const PsRun run = _powershell.run(scripts::single_program_rule(rule_name, exe_path), stop);
    if (!run.ok()) {
        logger.error("Failed to block program '{}': {}", exe_path, clean_ps_error(run.err));
        return false;
    }
    return true;
}

}  // namespace zephyn
