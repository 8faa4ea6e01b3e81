#include "sandbox/backend/slot_pool.h"

#include <map>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "support/encoding.h"

namespace zephyn::sandbox {
namespace {

constexpr std::size_t KEY_BYTES = 32;

}  // namespace

std::string wireguard_key() {
    return to_base64(random_bytes(KEY_BYTES));
}

std::string wireguard_public_key(const std::string& private_key) {
    const std::optional<std::string> raw = from_base64(private_key);
    if (!raw || raw->size() != KEY_BYTES) throw std::invalid_argument{"Invalid private key"};
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()),
                                     raw->size()),
        EVP_PKEY_free};
    std::string public_key(KEY_BYTES, '\0');
    std::size_t size = public_key.size();
    if (!key ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key.data()), &size) != 1) {
        throw std::invalid_argument{"Invalid private key"};
    }
    return to_base64(public_key);
}

void SlotPool::use_network(std::string subnet_prefix, std::string endpoint_prefix) {
    _subnet_prefix = std::move(subnet_prefix);
    _endpoint_prefix = std::move(endpoint_prefix);
}

std::string wireguard_conf(const std::string& address, const std::string& dns, const std::string& server_public_key,
                           const std::string& endpoint) {
    return fmt::format(
        "[Interface]\n"
        "PrivateKey = {}\n"
        "Address = {}\n"
        "DNS = {}\n"
        "\n"
        "[Peer]\n"
        "PublicKey = {}\n"
        "Endpoint = {}\n"
        "AllowedIPs = 0.0.0.0/0, ::/0\n"
        "PersistentKeepalive = 25\n",
        wireguard_key(), address, dns, server_public_key, endpoint);
}

void SlotPool::add_server(const std::string& country, int addresses) {
    const int server = static_cast<int>(_servers.size()) + 1;
    int in_country = 0;
    for (const PoolSlot& slot : _slots) in_country += slot.country == country && slot.ip_label == "1";
    const std::string label = fmt::format("{}{}", country, in_country + 1);
    _server_keys.push_back(wireguard_key());
    const std::string public_key = wireguard_public_key(_server_keys.back());
    const std::string endpoint_host = fmt::format("{}{}", _endpoint_prefix, server);
    _servers.push_back({.country = country,
                        .subnet = fmt::format("{}.{}.", _subnet_prefix, server),
                        .endpoint_host = endpoint_host,
                        .exit = server_exit(server, country)});
    for (int address = 1; address <= addresses; ++address) {
        const auto slot_id = static_cast<std::int64_t>(_slots.size()) + 101;
        _slots.push_back({.slot_id = slot_id,
                          .country = country,
                          .server_label = label,
                          .ip_label = std::to_string(address),
                          .conf_text = wireguard_conf(fmt::format("{}.{}.{}/24", _subnet_prefix, server, address + 1),
                                                      fmt::format("{}.{}.1", _subnet_prefix, server), public_key,
                                                      endpoint_host + ":51820")});
    }
}

void SlotPool::expire(Instant now) {
    for (PoolSlot& slot : _slots) {
        if (slot.holder && now - slot.holder->last_beat >= SLOT_TTL) slot.holder.reset();
    }
}

const PoolSlot* SlotPool::grant(const std::string& country, SlotHolder holder) {
    for (PoolSlot& slot : _slots) {
        if (slot.country != country || slot.holder) continue;
        slot.holder = std::move(holder);
        return &slot;
    }
    return nullptr;
}

bool SlotPool::beat(std::int64_t slot_id, const std::string& user, Instant now) {
    PoolSlot* slot = _find(slot_id);
    if (!slot || !slot->holder || slot->holder->user != user) return false;
    slot->holder->last_beat = now;
    return true;
}

bool SlotPool::release(std::int64_t slot_id, const std::string& user) {
    PoolSlot* slot = _find(slot_id);
    if (!slot || !slot->holder || slot->holder->user != user) return false;
    slot->holder.reset();
    return true;
}

const PoolSlot* SlotPool::conflicting(const SlotHolder& holder) const {
    for (const PoolSlot& slot : _slots) {
        const auto& other = slot.holder;
        if (other && other->user == holder.user && other->os_brand == holder.os_brand &&
            other->device_id != holder.device_id) {
            return &slot;
        }
    }
    return nullptr;
}

std::vector<CountryCount> SlotPool::counts() const {
    std::map<std::string, CountryCount> by_country;
    for (const PoolSlot& slot : _slots) {
        CountryCount& count = by_country[slot.country];
        count.country = slot.country;
        ++count.total;
        count.free += !slot.holder;
    }
    std::vector<CountryCount> counts;
    counts.reserve(by_country.size());
    for (auto& [country, count] : by_country) counts.push_back(count);
    return counts;
}

PoolSlot* SlotPool::_find(std::int64_t slot_id) {
    for (PoolSlot& slot : _slots) {
        if (slot.slot_id == slot_id) return &slot;
    }
    return nullptr;
}

}  // namespace zephyn::sandbox
