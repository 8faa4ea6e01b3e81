// What Windows' own tools print, as their readers take it: schtasks for start with Windows, tasklist and taskkill for
// ProxiFyre, vol for the device's fingerprint, and ping for the tunnel's latency.
#include "config/folders.h"
#include "core/backend/device_identity.h"
#include "core/desktop/autostart.h"
#include "core/split/process_control.h"
#include "core/tunnel/wireguard_manager.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    static const Folders folders =
        Folders::create(fuzz::own_folder(), fuzz::own_folder() / "LocalAppData", fuzz::own_folder() / "ProgramData");
    fuzz::AnsweringRunner runner{fuzz::text_of(data, size)};
    fuzz::JumpingClock clock;

    Autostart autostart{runner, "C:\\Program Files\\Zephyn\\Zephyn.exe"};
    autostart.reconcile(true);
    autostart.registered_command();

    ProcessControl control{runner, clock};
    control.is_image_running("ProxiFyre.exe");
    control.kill_orphan_proxifyre("C:\\Program Files\\Zephyn\\ProxiFyre\\ProxiFyre.exe");

    DeviceIdentity identity{runner,
                            {.machine_guid = [] { return std::string{"5f6c0d1e-4a3b-4c2d-9e8f-7a6b5c4d3e2f"}; },
                             .adapter_node = [] { return std::optional<std::uint64_t>{}; },
                             .system_name = [] { return std::string{"Windows"}; },
                             .has_variable = [](const char*) { return false; }}};
    identity.disk_serial();
    identity.device_id();

    const WireGuardManager manager{runner, clock, folders};
    manager.ping_host("10.66.0.1");
    return 0;
}
