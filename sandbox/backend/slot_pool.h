// The backend's pool of server slots: each server offers a few addresses in one country, and a slot that is
// neither heartbeated nor released within SLOT_TTL goes back to the pool. Not thread-safe: FunctionsService guards it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/backend/exits.h"
#include "support/clock.h"

namespace zephyn::sandbox {

/// Who holds a slot, and since when it was last heard of.
struct SlotHolder {
    std::string user;
    std::string device_id;
    std::string os_brand;
    Instant last_beat;
};

struct PoolSlot {
    std::int64_t slot_id = 0;
    std::string country;
    std::string server_label;
    std::string ip_label;
    /// The peer's full WireGuard configuration, private key included.
    std::string conf_text;
    std::optional<SlotHolder> holder;
};

/// A server of the pool, as the internet meets it.
struct PoolServer {
    std::string country;
    /// "127.66.3.": every address of its tunnel subnet begins with it.
    std::string subnet;
    /// "127.1.0.3", its Endpoint without the port.
    std::string endpoint_host;
    ServerExit exit;
};

struct CountryCount {
    std::string country;
    int free = 0;
    int total = 0;
};

class SlotPool {
public:
    static constexpr Duration SLOT_TTL = 90s;

    /// A server "BR1" in `country` with addresses "1" to `addresses`. Its tunnel subnet is 127.<octet>.<n>.0/24 with
    /// the server, its DNS and its SOCKS5 port at host .1, so the simulated network needs no privileges; its
    /// endpoint is 127.1.0.<n>:51820; its exit is server_exit(n).
    void add_server(const std::string& country, int addresses);
    /// The second octet of the servers added from now on: 66 unless a world that listens on those addresses
    /// claimed another one, since several worlds may run on one computer at once.
    void use_subnet_octet(int octet) { _subnet_prefix = "127." + std::to_string(octet); }
    /// For a real network: the servers added from now on have the subnet <subnet_prefix>.<n>.0/24 and the endpoint
    /// <endpoint_prefix><n>:51820, as "10.66" and "192.0.2.".
    void use_network(std::string subnet_prefix, std::string endpoint_prefix);
    /// The private key of each server, the first server's first, for a real server to answer with.
    const std::vector<std::string>& server_private_keys() const { return _server_keys; }

    /// Frees the slots whose holder has not been heard of for SLOT_TTL.
    void expire(Instant now);

    /// A free slot of the country, now held; nothing when there is none.
    const PoolSlot* grant(const std::string& country, SlotHolder holder);
    /// Whether the slot is the user's; a beat for it renews it.
    bool beat(std::int64_t slot_id, const std::string& user, Instant now);
    /// Whether the user held it; it is free afterwards.
    bool release(std::int64_t slot_id, const std::string& user);

    /// The live slot of the user on the same operating-system family from another device, if any.
    const PoolSlot* conflicting(const SlotHolder& holder) const;
    std::vector<CountryCount> counts() const;
    const std::vector<PoolSlot>& slots() const { return _slots; }
    const std::vector<PoolServer>& servers() const { return _servers; }

private:
    PoolSlot* _find(std::int64_t slot_id);

    std::vector<PoolSlot> _slots;
    std::vector<std::string> _server_keys;
    std::vector<PoolServer> _servers;
    std::string _subnet_prefix = "127.66";
    std::string _endpoint_prefix = "127.1.0.";
};

/// A realistic WireGuard configuration with a fresh key pair: Interface with PrivateKey, Address and DNS; Peer with
/// PublicKey, Endpoint, AllowedIPs and PersistentKeepalive.
std::string wireguard_conf(const std::string& address, const std::string& dns, const std::string& server_public_key,
                           const std::string& endpoint);
/// A WireGuard key: 32 random bytes in Base64.
std::string wireguard_key();
/// The public key of a private one, both in Base64. Throws std::invalid_argument for what is no key.
std::string wireguard_public_key(const std::string& private_key);

}  // namespace zephyn::sandbox
