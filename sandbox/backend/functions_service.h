// The backend's eleven server functions under "/functions/v1/", with their state: a pool of slots that expire
// without heartbeats, one session per user and operating-system family (one device may hold several slots), plans
// with a traffic quota, blocked devices, a minimum version, private IPs and the requests users file. It is as strict
// as a real backend: a call needs the project key, a bearer token that names a user, and a JSON object for a body.
// Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/backend/slot_pool.h"
#include "sandbox/internet/internet.h"
#include "support/guarded.h"
#include "support/json.h"

namespace zephyn::sandbox {

/// A user's plan, as "get_subscription" sends it.
struct Plan {
    std::string plan_code = "free";
    std::string plan_name = "Free";
    /// Nothing for unlimited.
    std::optional<std::int64_t> traffic_limit_mb = 10240;
    std::int64_t bytes_used = 0;
    /// The end of the traffic window, sent also as "window_end"; empty: 30 days after the moment of the answer.
    std::string period_end;
    /// The end of a paid period; not sent when nothing.
    std::optional<std::string> sub_period_end;
    /// Not sent when nothing, as for the free plan.
    std::optional<bool> auto_renew;
    /// Anything but "active" refuses allocations.
    std::string subscription_status = "active";
    bool has_private_ip_addon = false;
    bool has_residential_pool_addon = false;
};

/// A dedicated address of one user, or one user's request for one that still waits.
struct PrivateIp {
    std::int64_t id = 0;
    std::string user;
    /// "ip" or "request".
    std::string kind = "ip";
    std::string status = "active";
    std::string country;
    std::string ip_type = "datacenter";
    std::string sku = "solo";
    /// Empty while it is not provisioned.
    std::string conf_text;
    std::string endpoint_ip;
    std::string current_period_end;
};

/// What a user filed with "request_country", "request_private_ip" or "request_unblock".
struct FiledRequest {
    std::string function;
    std::string user;
    Json body;
};

/// What the service keeps.
struct BackendState {
    SlotPool pool;
    std::map<std::string, Plan> plans;
    std::vector<std::string> blocked_devices;
    std::string min_version;
    std::vector<PrivateIp> private_ips;
    std::vector<FiledRequest> requests;
    std::int64_t next_id = 1;
};

class FunctionsService {
public:
    /// The user that an access token belongs to, or nothing for a token that is unknown or expired.
    using UserForToken = std::function<std::optional<std::string>(const std::string& access_token)>;

    FunctionsService(Clock& clock, Internet& internet, UserForToken user_for_token);

    // Setting the world up.

    /// A server with this many addresses.
    void add_server(const std::string& country, int addresses);
    /// A few servers in BR, DE, PT and US, for a demonstration.
    void add_demo_servers();
    /// See SlotPool::use_subnet_octet.
    void use_subnet_octet(int octet);
    /// See SlotPool::use_network.
    void use_network(const std::string& subnet_prefix, const std::string& endpoint_prefix);
    /// See SlotPool::server_private_keys.
    std::vector<std::string> server_private_keys() const;
    void set_plan(const std::string& user, Plan plan);
    void block_device(const std::string& device_id);
    void unblock_device(const std::string& device_id);
    /// Versions below this are refused with HTTP 426; empty for none.
    void set_min_version(std::string version);
    /// A provisioned address with a configuration of its own; returns its id.
    std::int64_t add_private_ip(const std::string& user, const std::string& country);
    void set_private_ip_period_end(std::int64_t id, std::string iso_time);

    // Looking at it.

    std::vector<PoolSlot> slots() const;
    /// The slots a user holds now.
    std::vector<PoolSlot> held_by(const std::string& user) const;
    Plan plan(const std::string& user) const;
    std::vector<FiledRequest> requests() const;
    /// The exit of the pool's server, or of the dedicated address, that `host` reaches: its endpoint's address or an
    /// address of its tunnel subnet, as its SOCKS5 server's. Nothing for any other host.
    std::optional<ServerExit> exit_at(const std::string& host) const;

private:
    HttpResponse _handle(const std::string& function, const HttpRequest& request);

    Clock& _clock;
    const UserForToken _user_for_token;
    /// Mutable, since looking at the slots lets those expire that are due.
    mutable Guarded<BackendState> _state;
};

/// Whether dotted version `version` is below `minimum`; false when either is no version.
bool version_below(const std::string& version, const std::string& minimum);

}  // namespace zephyn::sandbox
