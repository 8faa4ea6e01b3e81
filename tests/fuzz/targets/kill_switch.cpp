// The kill switch's operations, with the input as what PowerShell prints for every run: the counts of rules made,
// found, removed and left, the adapters found, and the firewall's state.
#include "core/firewall/kill_switch.h"

#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    fuzz::AnsweringRunner runner{fuzz::text_of(data, size)};
    fuzz::JumpingClock clock;
    KillSwitch kill_switch{runner, clock, fuzz::own_folder(), {}};
    kill_switch.block_apps({"C:\\Apps\\one.exe", "C:\\Apps\\two.exe"});
    kill_switch.block_quic({"C:\\Apps\\one.exe"});
    kill_switch.prearm_full();
    kill_switch.arm_full();
    kill_switch.arm_shield();
    kill_switch.block_ipv6();
    kill_switch.enable("wg-zephyn");
    kill_switch.ensure_firewall_enabled();
    kill_switch.disarm_full();
    kill_switch.clear_apps();
    kill_switch.clear_quic();
    kill_switch.disable();
    kill_switch.clear_all_fast();
    kill_switch.cleanup_stale_rules();
    return 0;
}
