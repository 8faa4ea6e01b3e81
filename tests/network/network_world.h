// A signed-in user whose machine is on the real network: the connection controller over the real tunnel manager,
// kill switch and slot client, two pool servers ("BR" and "US"), and two programs that probe the site, one that the
// split list names and one that it does not. On the real clock.
#pragma once

#include <gmock/gmock.h>

#include "core/connection/app_controller.h"
#include "support/files.h"
#include "support/text.h"
#include "support/thread.h"
#include "support/windows_path.h"
#include "tests/core/backend/backend_world.h"
#include "tests/harness/log_capture.h"
#include "tests/harness/temp_folder.h"
#include "tests/network/client_process.h"
#include "tests/network/rig/real_network.h"

namespace zephyn {

inline void PrintTo(EventKind kind, std::ostream* out) {
    *out << kind_text(kind);
}

struct Program {
    std::string path;
    gid_t group;
    /// The site's host that it talks to, so that the site can tell whose packet came.
    int host;
};

struct NetworkWorld {
    explicit NetworkWorld(realnet::Wire wire = {});
    ~NetworkWorld();

    // Driving the client.

    std::optional<ControllerEvent> connect(const std::string& mode, const std::string& country = "BR");
    /// The event that ends the switch: "switched" or "switch_failed".
    std::optional<ControllerEvent> switch_to(const std::string& country);
    bool disconnect();

    /// How many events have come so far.
    std::size_t mark() const { return events.get().size(); }
    /// The first event of one of these kinds after the first `from`, waiting for it on the real clock.
    std::optional<ControllerEvent> await(std::initializer_list<std::string_view> kinds, std::size_t from,
                                         Duration limit = 90s);
    /// Drains the watchdog's events as the window's tick does, until `done()` or the limit.
    bool tick_until(const std::function<bool()>& done, Duration limit = 60s);

    // The programs and what the site sees of them.

    /// Every program starts probing the site, until the world goes.
    void start_probing();
    /// What the site says it saw when the program connects now; empty when it cannot connect.
    std::string seen_by_site(const Program& program) const;
    /// What of the program reached the site with the PC's real address, IPv4 or IPv6, since then.
    std::vector<realnet::Site::Arrival> leaked(const Program& program, Instant since) const;
    /// Every packet from the PC's real addresses, IPv4 and IPv6, that reached the door of the program's host, by the
    /// site's counters: also those that no socket answered.
    std::int64_t counted(const Program& program) const;
    /// The same by family and kind, for a message.
    std::string door(const Program& program) const;

    /// What is left of ours on the machine, at the backend and on the real PC.
    std::vector<std::string> leftovers();
    std::string diagnosis();

    LogCapture log;
    TempFolder disk;
    ThreadHook previous_hook;
    sandbox::World world{get_clock(), disk.path};
    const bool servers_added;
    realnet::RealNetwork net{world, disk.path / "network"};
    const Program browser;
    const Program other;
    std::vector<std::unique_ptr<realnet::Child>> probers;

    const fs::path temp = disk.path / "Temp";
    Guarded<std::optional<std::string>> access_token;

    /// The client in this process, over the world's machine and backend.
    struct Client {
        Client(NetworkWorld& world);

        KillSwitch ks;
        WireGuardManager wg;
        DeviceIdentity device;
        std::shared_ptr<SlotManager> slots;
        std::shared_ptr<AppController> controller;
    };

    /// The world on the PC's loopback, for clients of a process of their own, from the first call on.
    ClientProcess::Where client_process_place();
    std::unique_ptr<Loopback> loopback;

    std::unique_ptr<Client> client;
    /// The running client's.
    std::shared_ptr<AppController> controller;
    Guarded<std::vector<ControllerEvent>> events;
};

class RealPackets : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { world.reset(); }
    /// The wire between the PC and the rest of the network.
    virtual realnet::Wire wire() const { return {}; }

    std::unique_ptr<NetworkWorld> world;
};

}  // namespace zephyn
