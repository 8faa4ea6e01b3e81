#include "core/backend/subscription_manager.h"

#include "core/backend/answers.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.subscription_manager"};

}  // namespace

SubscriptionManager::SubscriptionManager(HttpClient& http, BackendAccess access, Duration timeout)
    : _call{http, std::move(access), logger, FunctionCall::Style::requests}, _timeout{timeout} {}

std::optional<SubscriptionInfo> SubscriptionManager::get_subscription() {
    const auto response = _call.post_or_log("get_subscription", Json::object(), _timeout);
    if (!response || !_call.succeeded_or_log("get_subscription", *response)) return std::nullopt;
    std::optional<Json> answer = parse_json(response->body);
    if (!answer) {
        logger.error("get_subscription: invalid JSON");
        return std::nullopt;
    }
    if (answer->is_array()) answer = answer->empty() ? Json{} : Json((*answer)[0]);
    if (!answer->is_object()) {
        logger.warning("get_subscription: unexpected shape: {}", answer->type_name());
        return std::nullopt;
    }
    return subscription_of(*answer);
}

std::optional<std::int64_t> SubscriptionManager::report_usage(std::int64_t bytes_delta) {
    if (bytes_delta <= 0) return std::nullopt;
    Json body = Json::object();
    body["bytes_delta"] = bytes_delta;
    const auto response = _call.post_or_log("usage_report", body, _timeout);
    if (!response || !_call.succeeded_or_log("usage_report", *response)) return std::nullopt;
    const auto answer = parse_json(response->body);
    return answer ? byte_count(member(*answer, "bytes_used")) : std::nullopt;
}

}  // namespace zephyn
