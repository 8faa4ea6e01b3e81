// What wireguard.exe, wg.exe and sc.exe print, as the tunnel manager reads it: a tunnel's status from "wg show",
// and the orphan tunnels of an earlier run.
#include "config/folders.h"
#include "core/tunnel/wireguard_manager.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    static const Folders folders =
        Folders::create(fuzz::own_folder(), fuzz::own_folder() / "LocalAppData", fuzz::own_folder() / "ProgramData");
    fuzz::AnsweringRunner runner{fuzz::text_of(data, size)};
    fuzz::JumpingClock clock;
    WireGuardManager manager{runner, clock, folders};
    manager.get_status("wg-zephyn-de");
    manager.cleanup_orphans();
    return 0;
}
