#include "core/tunnel/tunnel_services.h"
#include "tests/core/tunnel/tunnel_rig.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(TunnelTest, CleanUpRemovesOurTunnelsAndKeyFilesAndNothingElse) {
    world.tunnels.start_tunnel("Zephyn_br", slot_text(new_key(), "127.0.0.1:51820"));
    world.tunnels.start_tunnel("home", slot_text(new_key(), "127.0.0.2:51820"));
    world.tunnels.start_tunnel("Trelvik_de", slot_text(new_key(), "127.0.0.3:51820"));
    for (const char* name :
         {"Zephyn_br.conf", "Zephyn_fr.conf.tmp", "Trelvik_de.conf", "home.conf", "Zephyn_br.conf.bak", "notes.txt"}) {
        leave_file(name);
    }

    EXPECT_EQ(manager.cleanup_orphans(), 2);
    EXPECT_THAT(services(), ElementsAre("home"));
    EXPECT_THAT(files(), ElementsAre("Zephyn_br.conf.bak", "home.conf", "notes.txt"));
    EXPECT_THAT(log.text(),
                testing::HasSubstr("Found 2 orphan tunnel(s) from previous run: ['Zephyn_br', 'Trelvik_de']"));

    // A key file outlives its tunnel when the program dies between the two.
    leave_file("Zephyn_it.conf");
    EXPECT_EQ(manager.cleanup_orphans(), 0);
    EXPECT_THAT(files(), ElementsAre("Zephyn_br.conf.bak", "home.conf", "notes.txt"));
    EXPECT_THAT(services(), ElementsAre("home"));
}

TEST_F(TunnelTest, AServiceExistsBeforeItsTunnelIsUpAndUntilItIsGone) {
    const TunnelServices tunnels{world.machine, clock, manager.tools()};
    const std::string path = path_text(world.folders.MACHINE_DIR / "Zephyn_br.conf");
    write_file(to_path(path), slot_text(new_key()));
    ASSERT_TRUE(world.machine.run({manager.tools().wireguard_exe, "/installtunnelservice", path}, 5s).succeeded());

    EXPECT_TRUE(tunnels.service_exists("Zephyn_br"));
    EXPECT_THAT(tunnels.list_our_tunnels(), IsEmpty());
    clock.sleep(sandbox::Tunnels::START_TIME + 1ms);
    EXPECT_THAT(tunnels.list_our_tunnels(), ElementsAre("Zephyn_br"));

    // Without sc.exe, the running tunnels answer.
    world.faults.inject("sc", {.kind = Fault::Kind::absent});
    EXPECT_TRUE(tunnels.service_exists("Zephyn_br"));
    EXPECT_FALSE(tunnels.service_exists("Zephyn_de"));
    world.faults.lift("sc");

    tunnels.uninstall_service("Zephyn_br");
    EXPECT_FALSE(tunnels.service_exists("Zephyn_br"));
    EXPECT_THAT(services(), IsEmpty());
}

}  // namespace
}  // namespace zephyn
