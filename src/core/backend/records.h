// What the backend's server functions answer, read once into plain values. A member that the answer lacks, or
// holds as null or as the wrong type, is nothing; zero and empty text stay what they are. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zephyn {

/// One granted pool slot, exactly as the backend returned it. It never changes, so any thread may hold a copy.
class AllocatedSlot {
public:
    AllocatedSlot(std::int64_t slot_id, std::string country, std::string server_label, std::string ip_label,
                  std::string conf_text)
        : _slot_id{slot_id},
          _country{std::move(country)},
          _server_label{std::move(server_label)},
          _ip_label{std::move(ip_label)},
          _conf_text{std::move(conf_text)} {}

    /// The heartbeat and the release send it back.
    std::int64_t slot_id() const { return _slot_id; }
    const std::string& country() const { return _country; }
    /// "BR1"
    const std::string& server_label() const { return _server_label; }
    /// "1"
    const std::string& ip_label() const { return _ip_label; }
    /// The complete WireGuard configuration, private key included: never log it.
    const std::string& conf_text() const { return _conf_text; }

    /// "BR1-1", for logs and the screen.
    std::string display_name() const { return _server_label + "-" + _ip_label; }

    bool operator==(const AllocatedSlot&) const = default;

private:
    std::int64_t _slot_id;
    std::string _country;
    std::string _server_label;
    std::string _ip_label;
    std::string _conf_text;
};

/// One row of the country list, in the backend's order.
struct CountryAvailability {
    /// ISO 3166-1 alpha-2, as sent.
    std::optional<std::string> country;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> total;

    bool operator==(const CountryAvailability&) const = default;
};

/// One of the user's private IPs, or one of the user's requests for one that still waits.
struct PrivateIpRecord {
    /// What get_private_ip_conf takes.
    std::optional<std::int64_t> id;
    /// "ip" for a provisioned address, "request" for one that waits.
    std::optional<std::string> kind;
    /// "active", "expired", "cancelled", "pending", …
    std::optional<std::string> status;
    std::optional<std::string> country;
    /// "datacenter", "residential", "business"
    std::optional<std::string> ip_type;
    std::optional<std::string> sku;
    std::optional<std::string> endpoint_ip;
    /// ISO 8601 in UTC: "2026-09-01T00:00:00Z".
    std::optional<std::string> current_period_end;
    std::optional<bool> has_conf;

    bool operator==(const PrivateIpRecord&) const = default;
};

/// The user's plan and the current traffic window.
struct SubscriptionInfo {
    std::optional<std::string> plan_code;
    std::optional<std::string> plan_name;
    /// Nothing means unlimited.
    std::optional<std::int64_t> traffic_limit_mb;
    std::optional<std::int64_t> bytes_used;
    std::optional<std::string> period_end;
    std::optional<std::string> subscription_status;
    std::optional<std::int64_t> total_bytes_used;
    std::optional<std::string> sub_period_end;
    std::optional<std::string> window_end;
    std::optional<bool> auto_renew;
    std::optional<bool> has_private_ip_addon;
    std::optional<bool> has_residential_pool_addon;
    /// The byte counts that the answer holds but that are no whole number, such as "traffic_limit_mb": "lots". They
    /// read as missing above, which for the limit would mean unlimited; so a record with any is not shown.
    std::vector<std::string> unreadable;

    bool operator==(const SubscriptionInfo&) const = default;
};

}  // namespace zephyn
