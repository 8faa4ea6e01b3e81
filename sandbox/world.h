// Everything outside the program, put together; "curl.exe" on the machine reaches `internet`. Tests hand `machine` and
// `internet` to the code under test as its seams; the sandbox's server offers the same world to the built executable.
#pragma once

#include <filesystem>

#include "config/folders.h"
#include "config/settings.h"
#include "sandbox/backend/auth_service.h"
#include "sandbox/backend/functions_service.h"
#include "sandbox/backend/manifest_service.h"
#include "sandbox/faults.h"
#include "sandbox/internet/geoip_service.h"
#include "sandbox/internet/internet.h"
#include "sandbox/internet/speedtest_service.h"
#include "sandbox/machine/drivers.h"
#include "sandbox/machine/firewall.h"
#include "sandbox/machine/group_policy.h"
#include "sandbox/machine/machine.h"
#include "sandbox/machine/oem_page.h"
#include "sandbox/machine/proxifyre_tool.h"
#include "sandbox/machine/scheduled_tasks.h"
#include "sandbox/machine/task_tools.h"
#include "sandbox/machine/tunnels.h"
#include "sandbox/network/socks5_servers.h"

namespace zephyn::sandbox {

struct World {
    /// `root` is an empty folder, which stands for the machine's disk.
    World(Clock& world_clock, const std::filesystem::path& root);

    /// Ends every process and thread of the world itself.
    void shut_down();

    /// What the program has left on the machine and at the backend: its firewall rules (their names begin with
    /// `rule_prefix`), tunnel services, running ProxiFyre, and the slots that `user` holds. Empty when it is clean.
    std::vector<std::string> leftovers(std::string_view rule_prefix, const std::string& user) const;

    Clock& clock;
    const std::filesystem::path disk;
    const Folders folders;
    Faults faults;
    Machine machine{clock, faults};
    Tunnels tunnels{clock, faults, machine, disk / "Program Files" / "WireGuard"};
    /// ProxiFyre's packet filter "ndisrd" runs; "sc.exe" answers for them.
    DriverServices drivers;
    Internet internet{clock, faults};
    /// "tasklist", "taskkill", "ipconfig" and the browsers.
    TaskTools task_tools{machine, faults, clock};
    /// Installed at folders.BASE_DIR / "ProxiFyre" / "ProxiFyre.exe".
    ProxiFyreTool proxifyre{machine, clock};
    /// At host .1 of the pool's subnets, which use its octet.
    Socks5Servers socks5{faults, tunnels, internet};
    /// Exits are the backend's servers.
    GeoIpService geoip{internet, [this](const std::string& host) { return functions.exit_at(host); }};
    ManifestService manifest{internet};
    SpeedTestService speedtest{clock, internet};
    /// With "powershell.exe" installed over it.
    Firewall firewall;
    /// What "powershell.exe" obeys besides its command line.
    GroupPolicy group_policy;
    /// The page that "powershell.exe" writes its pipes in.
    OemPage oem_page;
    /// With "schtasks.exe" installed over it.
    ScheduledTasks scheduled_tasks;
    AuthService auth{clock, internet, std::string{SUPABASE_PUBLISHABLE_KEY}};
    FunctionsService functions{clock, internet, [this](const std::string& token) { return auth.user_id_for(token); }};
};

}  // namespace zephyn::sandbox
