// A split-tunnel manager over the sandbox's machine, with a WireGuard tunnel up, and ways to look at what it leaves.
#pragma once

#include "config/settings.h"
#include "core/split/split_tunnel_manager.h"
#include "support/files.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "tests/harness/simulation.h"

namespace zephyn {

class SplitTunnelTest : public SimulationTest {
protected:
    SplitTunnelTest() {
        world.firewall.set_adapters({
            {"Ethernet", "Intel(R) Ethernet Connection I219-V", "Up", 12},
            {"Wi-Fi", "Intel(R) Wi-Fi 6 AX201", "Up", 14},
            {"Ethernet 2", "Realtek USB GbE", "Disconnected", 15},
            {"vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", "Up", 20},
            {"Loopback", "Software Loopback Interface 1", "Up", 1},
            {"Zephyn-de-1", "WireGuard Tunnel", "Up", 40},
            {"Trelvik-old", "Some Tunnel", "Up", 41},
        });
    }

    /// Empty files below `folder`, named with "/" between folders.
    std::string make_programs(const std::string& folder, std::initializer_list<std::string> files) const {
        const fs::path root = disk.path / to_path(folder);
        create_folders(root);
        for (const std::string& file : files) {
            create_folders((root / to_path(file)).parent_path());
            write_file(root / to_path(file), "");
        }
        return path_text(root);
    }

    /// What the scan makes of a path below `root`.
    static std::string program_path(const std::string& root, const std::string& below) {
        return windows_path::normalize(root + "/" + below);
    }

    std::vector<sandbox::FirewallRule> split_rules() const {
        std::vector<sandbox::FirewallRule> found;
        for (auto& rule : world.firewall.rules()) {
            if (rule.display_name.starts_with(SPLIT_TUNNEL.firewall_rule_prefix)) found.push_back(rule);
        }
        return found;
    }

    std::vector<std::string> rule_names() const {
        std::vector<std::string> names;
        for (const auto& rule : split_rules()) names.push_back(rule.display_name);
        return names;
    }

    std::string state_text() const { return read_file(manager.state_file()); }
    std::string debug_log() const {
        const fs::path file = world.folders.DATA_DIR / "split_tunnel.log";
        return file_exists(file) ? read_file(file) : "";
    }
    std::size_t starts() const { return world.machine.history("powershell").size(); }

    bool admin = true;
    SplitTunnelManager manager{world.machine, clock, world.folders.DATA_DIR, [this] { return admin; }};
};

inline void PrintTo(const FolderRuleResult& result, std::ostream* out) {
    *out << "{success " << result.success << ", exe_count " << result.exe_count << ", total_exes " << result.total_exes
         << ", errors [" << join(result.errors, " | ") << "], name '" << result.name << "', folder "
         << (result.folder ? "'" + *result.folder + "'" : "none") << "}";
}

inline void PrintTo(const FolderRemoveResult& result, std::ostream* out) {
    *out << "{success " << result.success << ", removed " << result.removed << ", errors ["
         << join(result.errors, " | ") << "]}";
}

}  // namespace zephyn
