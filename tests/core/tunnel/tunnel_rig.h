// A simulated machine with WireGuard installed, and a tunnel manager on it.
#pragma once

#include <algorithm>

#include "core/tunnel/wireguard_manager.h"
#include "support/encoding.h"
#include "tests/harness/simulation.h"

namespace zephyn {

inline std::string new_key() {
    return to_base64(random_bytes(32));
}

/// A slot's configuration text as the backend sends it, with tunnel addresses on loopback.
inline std::string slot_text(const std::string& private_key, const std::string& endpoint = "127.0.0.1:51820",
                             const std::string& peer_lines = {}) {
    static const std::string server_key = new_key();
    return "[Interface]\nPrivateKey = " + private_key +
           "\nAddress = 127.66.66.2/32, fd42:42:42::2/128\nDNS = 127.66.66.1, fd42:42:42::1\n\n[Peer]\nPublicKey = " +
           server_key + "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = " + endpoint + "\n" + peer_lines;
}

struct TunnelRig : Simulation {
    WireGuardManager manager{
        world.machine, clock, world.folders, {world.tunnels.wireguard_exe(), world.tunnels.wg_exe()}};

    /// The names of the installed services.
    std::vector<std::string> services() const {
        std::vector<std::string> names;
        for (const auto& service : world.tunnels.services()) names.push_back(service.name);
        return names;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{world.folders.MACHINE_DIR}) {
            names.push_back(path_text(entry.path().filename()));
        }
        std::ranges::sort(names);
        return names;
    }

    void leave_file(const std::string& name) const {
        write_file(world.folders.MACHINE_DIR / to_path(name), "PrivateKey = x\n");
    }
};

class TunnelTest : public testing::Test, public TunnelRig {};

}  // namespace zephyn
