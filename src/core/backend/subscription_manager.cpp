#include "core/backend/subscription_manager.h"

#include "core/backend/answers.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.subscription_manager"};
constexpr std::size_t LOGGED_BODY_CHARS = 300;

}  // namespace

SubscriptionManager::SubscriptionManager(HttpClient& http, BackendAccess access, Duration timeout)
    : _call{http, std::move(access), logger, FunctionCall::Style::requests}, _timeout{timeout} {}

std::optional<SubscriptionInfo> SubscriptionManager::get_subscription() {
    HttpResponse response;
    try {
        response = _call.post("get_subscription", Json::object(), _timeout);
    } catch (const std::exception&) {
        logger.exception("get_subscription request failed");
        return std::nullopt;
    }
    if (response.status != 200) {
        logger.warning("get_subscription HTTP {}: {}", response.status, body_excerpt(response, LOGGED_BODY_CHARS));
        return std::nullopt;
    }
    std::optional<Json> answer = parse_json(response.body);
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
    HttpResponse response;
    try {
        response = _call.post("usage_report", body, _timeout);
    } catch (const std::exception&) {
        logger.exception("usage_report request failed");
        return std::nullopt;
    }
    if (response.status != 200) {
        logger.warning("usage_report HTTP {}: {}", response.status, body_excerpt(response, LOGGED_BODY_CHARS));
        return std::nullopt;
    }
    const auto answer = parse_json(response.body);
    return answer ? byte_count(member(*answer, "bytes_used")) : std::nullopt;
}

}  // namespace zephyn
