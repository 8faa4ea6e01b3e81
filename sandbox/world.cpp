#include "sandbox/world.h"

#include "sandbox/machine/curl_tool.h"
#include "sandbox/machine/dotnet_tool.h"
#include "sandbox/powershell/powershell.h"
#include "sandbox/relayed_tools.h"
#include "support/files.h"

namespace zephyn::sandbox {

World::World(Clock& world_clock, const std::filesystem::path& root)
    : clock{world_clock},
      disk{root},
      folders{Folders::create(root / "Program Files" / "Zephyn", root / "AppData", root / "ProgramData")} {
    create_folders(folders.BASE_DIR);
    // The product looks for the file before it starts it.
    create_folders(folders.BASE_DIR / "ProxiFyre");
    write_file(folders.BASE_DIR / "ProxiFyre" / "ProxiFyre.exe", "MZ");
    functions.use_subnet_octet(socks5.octet());
    machine.install(relayed::powershell,
                    powershell_tool(firewall, scheduled_tasks, group_policy, oem_page, faults, clock));
    // Each tunnel that runs is an adapter of its own name, as WireGuard's are.
    firewall.set_adapter_source([this] {
        std::vector<NetAdapter> adapters;
        for (const Tunnels::Service& service : tunnels.services()) {
            if (service.state != Tunnels::State::running) continue;
            adapters.push_back({service.name, "WireGuard Tunnel", "Up", 40 + static_cast<int>(adapters.size())});
        }
        return adapters;
    });
    machine.install(relayed::schtasks, scheduled_tasks.schtasks());
    machine.install(relayed::curl, curl_tool(internet, tunnels, machine));
    drivers.install("ndisrd");
    machine.install(relayed::sc, drivers.sc_tool(machine.tool(relayed::sc)));
    machine.install(relayed::dotnet, dotnet_tool());
}

void World::shut_down() {
    machine.shut_down();
}

std::vector<std::string> World::leftovers(std::string_view rule_prefix, const std::string& user) const {
    std::vector<std::string> found;
    for (const FirewallRule& rule : firewall.rules()) {
        if (rule.display_name.starts_with(rule_prefix)) found.push_back("rule " + rule.display_name);
    }
    for (const auto& service : tunnels.services()) found.push_back("service " + service.name);
    if (!machine.processes("proxifyre").empty()) found.emplace_back("ProxiFyre running");
    for (const PoolSlot& slot : functions.held_by(user)) found.push_back("slot " + std::to_string(slot.slot_id));
    return found;
}

}  // namespace zephyn::sandbox
