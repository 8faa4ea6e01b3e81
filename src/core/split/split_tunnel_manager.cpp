#include "core/split/split_tunnel_manager.h"

#include <fmt/format.h>

#include "config/folders.h"
#include "config/processes.h"
#include "config/settings.h"
#include "platform/admin.h"
#include "support/dates.h"
#include "support/files.h"
#include "support/json.h"
#include "support/log.h"
#include "support/program_scan.h"
#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.split_tunnel"};
constexpr std::size_t SAFE_NAME_CHARS = 50;
constexpr std::size_t NAME_IN_RULE_CHARS = 40;
constexpr std::size_t FILE_IN_RULE_CHARS = 60;

Json to_json(const FolderRuleEntry& entry) {
    Json json = Json::object();
    json["name"] = entry.name;
    json["safe_name"] = entry.safe_name;
    json["folder"] = entry.folder;
    json["exe_count"] = entry.exe_count;
    json["total_exes"] = entry.total_exes;
    json["rule_names"] = entry.rule_names;
    json["mode"] = entry.mode;
    return json;
}

/// Nothing for an element that is not an object with a text "name": saving drops it.
std::optional<FolderRuleEntry> entry_of(const Json& json) {
    const std::optional<std::string> name = text_of(member(json, "name"));
    if (!name) return std::nullopt;
    FolderRuleEntry entry{.name = *name};
    entry.safe_name = text_of(member(json, "safe_name")).value_or("");
    entry.folder = text_of(member(json, "folder")).value_or("");
    entry.exe_count = static_cast<int>(whole_number(member(json, "exe_count")).value_or(0));
    entry.total_exes = static_cast<int>(whole_number(member(json, "total_exes")).value_or(0));
    if (const Json& names = member(json, "rule_names"); names.is_array()) {
        for (const Json& rule_name : names) {
            if (auto text = text_of(rule_name)) entry.rule_names.push_back(std::move(*text));
        }
    }
    entry.mode = text_of(member(json, "mode")).value_or("include");
    return entry;
}

FolderRuleResult error_result(const std::string& name, std::string message) {
    return {.success = false, .exe_count = 0, .total_exes = 0, .errors = {std::move(message)}, .name = name};
}

bool is_folder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(to_path(path), error);
}

}  // namespace

SplitTunnelManager::SplitTunnelManager(ProcessRunner& runner, Clock& clock, std::filesystem::path data_dir,
                                       std::function<bool()> has_admin_rights, std::string module_path)
    : _runner{runner},
      _clock{clock},
      _module_path{std::move(module_path)},
      _has_admin_rights{std::move(has_admin_rights)},
      _rule_prefix{SPLIT_TUNNEL.firewall_rule_prefix},
      _state_file{data_dir / "split_tunnel_state.json"},
      _debug_log_file{data_dir / "split_tunnel.log"} {
    _ensure_state_file();
}

std::function<bool()> SplitTunnelManager::default_admin_check() {
    return [] { return platform::is_user_an_admin(); };
}

std::vector<std::string> SplitTunnelManager::find_executables_in_folder(const std::string& folder_path) {
    ProgramScan scan = find_programs(folder_path);
    if (!scan.failure.empty()) {
        logger.error("Scan failed for {}: {}", windows_path::normalize(folder_path), scan.failure);
    }
    return std::move(scan.paths);
}

std::string SplitTunnelManager::sanitize_name(std::string_view name) {
    std::string safe;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const bool kept = (byte < 0x80 && std::isalnum(byte) != 0) || byte == '_' || byte == '-';
        safe += kept ? static_cast<char>(byte) : '_';
        // One "_" for each code point, however many bytes it takes.
        at += first_chars(name.substr(at), 1).size();
    }
    return first_chars(safe, SAFE_NAME_CHARS);
}

std::string SplitTunnelManager::rule_name_for(std::string_view safe_name, std::string_view exe_path) const {
    std::string name = _rule_prefix + first_chars(safe_name, NAME_IN_RULE_CHARS) + "__" +
                       first_chars(windows_path::file_name(exe_path), FILE_IN_RULE_CHARS) + "__BLOCK_PHYS";
    if (char_count(name) <= MAX_RULE_NAME_CHARS) return name;
    return first_chars(name, MAX_RULE_NAME_CHARS - 3) + "...";
}

FolderRuleResult SplitTunnelManager::add_folder_rule(const std::string& name, const std::string& folder_path) {
    if (!_has_admin_rights()) return error_result(name, "Administrator rights required.");
    if (!is_folder(folder_path)) return error_result(name, "Folder not found: " + folder_path);
    const std::vector<std::string> wg_adapters = discover_wireguard_adapters();
    if (wg_adapters.empty()) return error_result(name, "No WireGuard adapter is active. Connect the VPN first.");
    const std::string safe_name = sanitize_name(name);
    const std::vector<std::string> programs = find_executables_in_folder(folder_path);
    if (programs.empty()) return error_result(name, "No .exe files found in " + folder_path);

    const std::string rule_line(60, '=');
    _debug_log("\n" + rule_line);
    _debug_log("NEW SESSION: add_folder_rule('" + name + "')  [INCLUDE MODE]");
    _debug_log("Folder: " + folder_path);
    _debug_log(fmt::format("Found {} executables", programs.size()));
    _debug_log("WG adapters: " + quoted_list(wg_adapters));
    _debug_log(rule_line);

    const std::vector<std::string> physical = discover_physical_adapters();
    if (physical.empty()) return error_result(name, "Could not find any physical network adapter.");
    _debug_log("Physical adapters: " + quoted_list(physical));

    FolderRuleResult result{.name = name, .folder = folder_path};
    result.total_exes = static_cast<int>(programs.size());
    FolderRuleEntry entry{.name = name, .safe_name = safe_name, .folder = folder_path};
    entry.total_exes = result.total_exes;

    // The rules of an entry that this one replaces go first, since the new ones may carry the same names. Those
    // that stay are kept in the new entry, so that a removal still finds them.
    std::vector<std::string> kept_old;
    for (const FolderRuleEntry& old : _load_state()) {
        if (old.name != name) continue;
        int ignored = 0;
        for (std::string& failed : _delete_rules(old.rule_names, ignored)) {
            result.errors.push_back("Failed to remove " + failed);
            kept_old.push_back(std::move(failed));
        }
    }

    for (const std::string& program : programs) {
        const std::string file_name = windows_path::file_name(program);
        const std::string rule_name = rule_name_for(safe_name, program);
        _debug_log("\n--- Processing " + file_name + " ---");
        const std::optional<std::string> failure = create_rule(rule_name, program, "Block", physical);
        if (!failure) {
            ++result.exe_count;
            entry.rule_names.push_back(rule_name);
            _debug_log("RESULT: SUCCESS for " + file_name);
        } else {
            result.errors.push_back(file_name + ": " + *failure);
            _debug_log("RESULT: FAILED for " + file_name + ": " + *failure);
        }
    }
    for (std::string& old_name : kept_old) {
        if (std::find(entry.rule_names.begin(), entry.rule_names.end(), old_name) == entry.rule_names.end()) {
            entry.rule_names.push_back(std::move(old_name));
        }
    }
    entry.exe_count = result.exe_count;
    _save_to_state(entry);
    logger.info("add_folder_rule('{}'): {}/{} rules created", name, result.exe_count, result.total_exes);
    result.success = result.exe_count > 0;
    return result;
}

std::vector<std::string> SplitTunnelManager::_delete_rules(const std::vector<std::string>& names, int& removed) {
    std::vector<std::string> failed;
    for (const std::string& rule_name : names) {
        if (delete_rule(rule_name)) {
            ++removed;
        } else {
            failed.push_back(rule_name);
        }
    }
    return failed;
}

FolderRemoveResult SplitTunnelManager::remove_folder_rule(const std::string& name) {
    if (!_has_admin_rights()) return {false, 0, {"Admin rights required"}};
    std::vector<FolderRuleEntry> state = _load_state();
    const auto found =
        std::find_if(state.begin(), state.end(), [&](const FolderRuleEntry& entry) { return entry.name == name; });
    if (found == state.end()) return {false, 0, {"No rule for " + name}};

    FolderRemoveResult result{.success = true};
    const std::vector<std::string> failed = _delete_rules(found->rule_names, result.removed);
    for (const std::string& rule_name : failed) result.errors.push_back("Failed to remove " + rule_name);
    // A rule that could not be deleted stays on record, so that a later removal can try it again.
    if (failed.empty()) {
        std::erase_if(state, [&](const FolderRuleEntry& entry) { return entry.name == name; });
    } else {
        found->rule_names = failed;
        found->exe_count = static_cast<int>(failed.size());
        result.success = false;
    }
    _write_state(state);
    if (state.empty()) _debug_log("Last rule removed: WireGuard reconnection recommended for full-tunnel.");
    logger.info("remove_folder_rule('{}'): {} rules removed", name, result.removed);
    return result;
}

std::vector<FolderRuleEntry> SplitTunnelManager::list_active_rules() const {
    return _load_state();
}

int SplitTunnelManager::cleanup_all_rules() {
    if (!_has_admin_rights()) {
        logger.warning("cleanup_all_rules: no admin rights, skipping");
        return 0;
    }
    int removed = 0;
    const std::vector<std::string> failed = _delete_rules(list_rule_names_with_prefix(_rule_prefix), removed);
    // What could not be deleted stays on record under the entries that named it.
    std::vector<FolderRuleEntry> state;
    if (!failed.empty()) {
        for (FolderRuleEntry& entry : _load_state()) {
            std::erase_if(entry.rule_names, [&](const std::string& rule_name) {
                return std::find(failed.begin(), failed.end(), rule_name) == failed.end();
            });
            entry.exe_count = static_cast<int>(entry.rule_names.size());
            if (!entry.rule_names.empty()) state.push_back(std::move(entry));
        }
        logger.error("cleanup_all_rules: failed to remove {} rules: {}", failed.size(), quoted_list(failed));
    }
    _write_state(state);
    if (removed > 0) logger.info("cleanup_all_rules: removed {} rules", removed);
    return removed;
}

void SplitTunnelManager::_debug_log(std::string_view message) const {
    const std::string record =
        "[" + format_time(_clock.wall(), Zone::local, "%H:%M:%S") + "] " + std::string{message} + "\n";
    try {
        append_file(_debug_log_file, record);
    } catch (const FileError&) {
        // The debug log is for looking at by hand; an operation never fails for it.
    }
}

void SplitTunnelManager::_ensure_state_file() const {
    create_folders(_state_file.parent_path());
    if (!file_exists(_state_file)) _write_state({});
}

std::vector<FolderRuleEntry> SplitTunnelManager::_load_state() const {
    std::optional<Json> json;
    try {
        json = parse_json(read_file(_state_file));
    } catch (const FileError&) {
        return {};
    }
    std::vector<FolderRuleEntry> state;
    if (!json || !json->is_array()) return state;
    for (const Json& item : *json) {
        if (auto entry = entry_of(item)) state.push_back(std::move(*entry));
    }
    return state;
}

void SplitTunnelManager::_write_state(const std::vector<FolderRuleEntry>& state) const {
    Json json = Json::array();
    for (const FolderRuleEntry& entry : state) json.push_back(to_json(entry));
    try {
        replace_file(_state_file, write_json(json, JsonForm::indented));
    } catch (const FileError& error) {
        logger.error("Failed to write state: {}", error.what());
    }
}

void SplitTunnelManager::_save_to_state(const FolderRuleEntry& entry) const {
    std::vector<FolderRuleEntry> state = _load_state();
    std::erase_if(state, [&](const FolderRuleEntry& kept) { return kept.name == entry.name; });
    state.push_back(entry);
    _write_state(state);
}

SplitTunnelManager& get_split_tunnel_manager() {
    static auto* const manager = new SplitTunnelManager{get_process_runner(), get_clock(), get_folders().DATA_DIR};
    return *manager;
}

}  // namespace zephyn
