#include "sandbox/backend/functions_service.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "config/settings.h"
#include "support/dates.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

/// More in one report than a day of a fast line is a client's mistake.
constexpr std::int64_t MOST_BYTES_IN_A_REPORT = std::int64_t{1} << 40;

HttpResponse answer(int status, const Json& body) {
    return {status, write_json(body)};
}

HttpResponse refusal(int status, const std::string& error) {
    Json body = Json::object();
    body["error"] = error;
    return answer(status, body);
}

/// A whole JSON number that is no flag; nothing for the rest.
std::optional<std::int64_t> integer_member(const Json& body, const char* key) {
    const Json& value = member(body, key);
    if (!value.is_number_integer()) return std::nullopt;
    return whole_number(value);
}

std::string text_member(const Json& body, const char* key) {
    return text_of(member(body, key)).value_or("");
}

/// The third octet of a dedicated address's subnet and the fourth of its endpoint.
std::int64_t private_ip_number(std::int64_t id) {
    return id % 250 + 1;
}

bool is_country_code(const std::string& code) {
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<std::vector<int>> version_numbers(const std::string& version) {
    std::vector<int> numbers;
    for (const std::string& part : split(version, ".")) {
        const auto number = parse_integer(part);
        if (!number || *number < 0 || *number > 1'000'000) return std::nullopt;
        numbers.push_back(static_cast<int>(*number));
    }
    return numbers;
}

/// A month ahead of `now`, as the backend writes its times.
std::string month_after(WallTime now) {
    return iso_time(now + std::chrono::days{30}, Zone::utc);
}

Json plan_json(const Plan& plan, WallTime now) {
    const std::string period_end = plan.period_end.empty() ? month_after(now) : plan.period_end;
    Json body = Json::object();
    body["plan_code"] = plan.plan_code;
    body["plan_name"] = plan.plan_name;
    body["traffic_limit_mb"] = plan.traffic_limit_mb ? Json(*plan.traffic_limit_mb) : Json(nullptr);
    body["bytes_used"] = plan.bytes_used;
    body["period_end"] = period_end;
    body["subscription_status"] = plan.subscription_status;
    body["window_end"] = period_end;
    if (plan.sub_period_end) body["sub_period_end"] = *plan.sub_period_end;
    if (plan.auto_renew) body["auto_renew"] = *plan.auto_renew;
    body["has_private_ip_addon"] = plan.has_private_ip_addon;
    body["has_residential_pool_addon"] = plan.has_residential_pool_addon;
    return body;
}

Json private_ip_json(const PrivateIp& ip) {
    const auto text_or_null = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
    Json row = Json::object();
    row["id"] = ip.id;
    row["kind"] = ip.kind;
    row["status"] = ip.status;
    row["country"] = ip.country;
    row["ip_type"] = text_or_null(ip.ip_type);
    row["sku"] = ip.sku;
    row["endpoint_ip"] = text_or_null(ip.endpoint_ip);
    row["current_period_end"] = text_or_null(ip.current_period_end);
    row["has_conf"] = !ip.conf_text.empty();
    return row;
}

/// One call that passed the checks at the door.
struct Call {
    BackendState& state;
    const std::string& user;
    const Json& body;
    Instant now;
    WallTime wall;

    Plan& plan() const { return state.plans[user]; }
};

HttpResponse allocate(const Call& call) {
    BackendState& state = call.state;
    if (version_below(text_member(call.body, "app_version"), state.min_version)) {
        Json reply = Json::object();
        reply["error"] = "update_required";
        reply["min_supported"] = state.min_version;
        return answer(426, reply);
    }
    const SlotHolder holder{call.user, text_member(call.body, "device_id"), text_member(call.body, "os_brand"),
                            call.now};
    if (std::find(state.blocked_devices.begin(), state.blocked_devices.end(), holder.device_id) !=
        state.blocked_devices.end()) {
        return refusal(403, "blocked");
    }
    const Plan& plan = call.plan();
    if (plan.subscription_status != "active") return refusal(403, "no_active_subscription");
    if (plan.traffic_limit_mb && plan.bytes_used >= *plan.traffic_limit_mb * 1024 * 1024) {
        return refusal(402, "quota_exceeded");
    }
    if (state.pool.conflicting(holder)) return refusal(409, "session_conflict");
    const std::string country = text_member(call.body, "country");
    const PoolSlot* slot = is_country_code(country) ? state.pool.grant(country, holder) : nullptr;
    if (!slot) return refusal(503, "no_slots_available");

    Json reply = Json::object();
    reply["slot_id"] = slot->slot_id;
    reply["country"] = slot->country;
    reply["server_label"] = slot->server_label;
    reply["ip_label"] = slot->ip_label;
    reply["conf_text"] = slot->conf_text;
    return answer(200, reply);
}

HttpResponse heartbeat(const Call& call) {
    const auto slot_id = integer_member(call.body, "slot_id");
    if (!slot_id) return refusal(400, "invalid_slot_id");
    Json reply = Json::object();
    reply["alive"] = call.state.pool.beat(*slot_id, call.user, call.now);
    return answer(200, reply);
}

HttpResponse release(const Call& call) {
    const auto slot_id = integer_member(call.body, "slot_id");
    if (!slot_id) return refusal(400, "invalid_slot_id");
    Json reply = Json::object();
    reply["released"] = call.state.pool.release(*slot_id, call.user) ? 1 : 0;
    return answer(200, reply);
}

HttpResponse list_countries(const Call& call) {
    Json reply = Json::object();
    reply["countries"] = Json::array();
    for (const CountryCount& count : call.state.pool.counts()) {
        Json row = Json::object();
        row["country"] = count.country;
        row["free"] = count.free;
        row["total"] = count.total;
        reply["countries"].push_back(row);
    }
    return answer(200, reply);
}

/// The checks that both kinds of request share; nothing when they pass.
std::optional<HttpResponse> refused_request(const Json& body) {
    const Json& comment = member(body, "comment");
    if (!comment.is_null() && (!comment.is_string() || char_count(comment.get<std::string>()) > 500)) {
        return refusal(400, "invalid_comment");
    }
    return std::nullopt;
}

HttpResponse filed(const Call& call, const char* function) {
    call.state.requests.push_back({function, call.user, call.body});
    Json reply = Json::object();
    reply["id"] = call.state.next_id++;
    return answer(200, reply);
}

HttpResponse request_country(const Call& call) {
    if (auto refused = refused_request(call.body)) return *refused;
    const std::string country = text_member(call.body, "country_code");
    if (trim(country).empty() || char_count(country) > 80) return refusal(400, "invalid_country_code");
    return filed(call, "request_country");
}

HttpResponse request_private_ip(const Call& call) {
    if (auto refused = refused_request(call.body)) return *refused;
    const std::string sku = text_member(call.body, "sku");
    if (sku != "solo" && sku != "residential") return refusal(400, "invalid_sku");
    const std::string country = text_member(call.body, "country_code");
    if (!is_country_code(country)) return refusal(400, "invalid_country_code");
    call.state.private_ips.push_back({.id = call.state.next_id,
                                      .user = call.user,
                                      .kind = "request",
                                      .status = "pending",
                                      .country = country,
                                      .ip_type = sku == "residential" ? "residential" : "datacenter",
                                      .sku = sku});
    return filed(call, "request_private_ip");
}

HttpResponse list_private_ips(const Call& call) {
    Json reply = Json::object();
    reply["private_ips"] = Json::array();
    for (const PrivateIp& ip : call.state.private_ips) {
        if (ip.user == call.user) reply["private_ips"].push_back(private_ip_json(ip));
    }
    return answer(200, reply);
}

HttpResponse get_private_ip_conf(const Call& call) {
    const auto id = integer_member(call.body, "id");
    const auto& ips = call.state.private_ips;
    const auto found =
        std::find_if(ips.begin(), ips.end(), [&](const PrivateIp& ip) { return ip.id == id && ip.user == call.user; });
    if (found == ips.end()) return refusal(404, "not_found");
    if (found->conf_text.empty()) return refusal(409, "not_ready");
    Json reply = Json::object();
    reply["conf_text"] = found->conf_text;
    return answer(200, reply);
}

HttpResponse request_unblock(const Call& call) {
    call.state.requests.push_back({"request_unblock", call.user, call.body});
    Json reply = Json::object();
    reply["ok"] = true;
    return answer(200, reply);
}

HttpResponse get_subscription(const Call& call) {
    return answer(200, plan_json(call.plan(), call.wall));
}

HttpResponse usage_report(const Call& call) {
    const auto delta = integer_member(call.body, "bytes_delta");
    if (!delta || *delta < 0 || *delta > MOST_BYTES_IN_A_REPORT) return refusal(400, "invalid_bytes_delta");
    Plan& plan = call.plan();
    plan.bytes_used += *delta;
    Json reply = Json::object();
    reply["bytes_used"] = plan.bytes_used;
    return answer(200, reply);
}

using Handler = HttpResponse (*)(const Call& call);

const std::map<std::string, Handler>& handlers() {
    static const auto* const table = new std::map<std::string, Handler>{
        {"allocate", allocate},
        {"release", release},
        {"heartbeat", heartbeat},
        {"list_countries", list_countries},
        {"request_country", request_country},
        {"request_private_ip", request_private_ip},
        {"list_private_ips", list_private_ips},
        {"get_private_ip_conf", get_private_ip_conf},
        {"request_unblock", request_unblock},
        {"get_subscription", get_subscription},
        {"usage_report", usage_report},
    };
    return *table;
}

}  // namespace

bool version_below(const std::string& version, const std::string& minimum) {
    const auto have = version_numbers(version);
    const auto need = version_numbers(minimum);
    return have && need && *have < *need;
}

FunctionsService::FunctionsService(Clock& clock, Internet& internet, UserForToken user_for_token)
    : _clock{clock}, _user_for_token{std::move(user_for_token)} {
    for (const auto& [function, handler] : handlers()) {
        internet.serve(
            "/functions/v1/" + function,
            [this, name = function](const HttpRequest& request, std::stop_token) { return _handle(name, request); });
    }
}

HttpResponse FunctionsService::_handle(const std::string& function, const HttpRequest& request) {
    if (request.method != "POST") return refusal(405, "method_not_allowed");
    const auto header = [&](const char* name) {
        const auto found = request.headers.find(name);
        return found == request.headers.end() ? std::string{} : found->second;
    };
    if (header("apikey") != SUPABASE_PUBLISHABLE_KEY) return refusal(401, "invalid_apikey");
    const std::string authorization = header("Authorization");
    if (!authorization.starts_with("Bearer ")) return refusal(401, "missing_token");
    // Asked outside the lock: the authentication service keeps its own.
    const auto user = _user_for_token(authorization.substr(7));
    if (!user) return refusal(401, "invalid_token");
    if (header("Content-Type") != "application/json") return refusal(415, "unsupported_media_type");
    const auto body = parse_json(request.body);
    if (!body || !body->is_object()) return refusal(400, "invalid_body");

    return _state.with([&](BackendState& state) {
        const Instant now = _clock.now();
        state.pool.expire(now);
        return handlers().at(function)(Call{state, *user, *body, now, _clock.wall()});
    });
}

void FunctionsService::add_server(const std::string& country, int addresses) {
    _state.with([&](BackendState& state) { state.pool.add_server(country, addresses); });
}

void FunctionsService::use_subnet_octet(int octet) {
    _state.with([&](BackendState& state) { state.pool.use_subnet_octet(octet); });
}

void FunctionsService::use_network(const std::string& subnet_prefix, const std::string& endpoint_prefix) {
    _state.with([&](BackendState& state) { state.pool.use_network(subnet_prefix, endpoint_prefix); });
}

std::vector<std::string> FunctionsService::server_private_keys() const {
    return _state.with([](const BackendState& state) { return state.pool.server_private_keys(); });
}

void FunctionsService::add_demo_servers() {
    for (const char* country : {"BR", "BR", "DE", "PT", "US"}) add_server(country, 4);
}

void FunctionsService::set_plan(const std::string& user, Plan plan) {
    _state.with([&](BackendState& state) { state.plans[user] = std::move(plan); });
}

void FunctionsService::block_device(const std::string& device_id) {
    _state.with([&](BackendState& state) { state.blocked_devices.push_back(device_id); });
}

void FunctionsService::unblock_device(const std::string& device_id) {
    _state.with([&](BackendState& state) { std::erase(state.blocked_devices, device_id); });
}

void FunctionsService::set_min_version(std::string version) {
    _state.with([&](BackendState& state) { state.min_version = std::move(version); });
}

std::int64_t FunctionsService::add_private_ip(const std::string& user, const std::string& country) {
    return _state.with([&](BackendState& state) {
        const std::int64_t id = state.next_id++;
        const std::string endpoint = fmt::format("127.2.0.{}", private_ip_number(id));
        state.private_ips.push_back({.id = id,
                                     .user = user,
                                     .country = country,
                                     .conf_text = wireguard_conf(fmt::format("127.77.{}.2/24", private_ip_number(id)),
                                                                 fmt::format("127.77.{}.1", private_ip_number(id)),
                                                                 wireguard_key(), endpoint + ":51820"),
                                     .endpoint_ip = endpoint,
                                     .current_period_end = month_after(_clock.wall())});
        return id;
    });
}

void FunctionsService::set_private_ip_period_end(std::int64_t id, std::string iso_time) {
    _state.with([&](BackendState& state) {
        for (PrivateIp& ip : state.private_ips) {
            if (ip.id == id) ip.current_period_end = iso_time;
        }
    });
}

std::optional<ServerExit> FunctionsService::exit_at(const std::string& host) const {
    return _state.with([&](const BackendState& state) -> std::optional<ServerExit> {
        for (const PoolServer& server : state.pool.servers()) {
            if (host == server.endpoint_host || host.starts_with(server.subnet)) return server.exit;
        }
        for (const PrivateIp& ip : state.private_ips) {
            if (ip.kind != "ip" || ip.conf_text.empty()) continue;
            if (host == ip.endpoint_ip || host.starts_with(fmt::format("127.77.{}.", private_ip_number(ip.id)))) {
                return private_ip_exit(ip.id, ip.country);
            }
        }
        return std::nullopt;
    });
}

std::vector<PoolSlot> FunctionsService::slots() const {
    return _state.with([&](BackendState& state) {
        state.pool.expire(_clock.now());
        return state.pool.slots();
    });
}

std::vector<PoolSlot> FunctionsService::held_by(const std::string& user) const {
    std::vector<PoolSlot> held = slots();
    std::erase_if(held, [&](const PoolSlot& slot) { return !slot.holder || slot.holder->user != user; });
    return held;
}

Plan FunctionsService::plan(const std::string& user) const {
    return _state.with([&](const BackendState& state) {
        const auto found = state.plans.find(user);
        return found == state.plans.end() ? Plan{} : found->second;
    });
}

std::vector<FiledRequest> FunctionsService::requests() const {
    return _state.with([](const BackendState& state) { return state.requests; });
}

}  // namespace zephyn::sandbox
