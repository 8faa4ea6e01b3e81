#include "core/backend/requests_client.h"

#include "core/backend/answers.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.requests_client"};
constexpr std::size_t COUNTRY_CHARS = 80;
constexpr std::size_t COMMENT_CHARS = 500;

Json request_body(std::string_view country_code, const std::optional<std::string>& comment) {
    Json body = Json::object();
    body["country_code"] = normalized_country(country_code);
    const auto text = normalized_comment(comment);
    body["comment"] = text ? Json(*text) : Json(nullptr);
    return body;
}

std::optional<std::int64_t> request_id(const HttpResponse& response) {
    const auto answer = parse_json(response.body);
    return answer ? whole_number(member(*answer, "id")) : std::nullopt;
}

}  // namespace

std::string normalized_country(std::string_view country_code) {
    std::string text = trim(country_code);
    if (char_count(text) <= 3) text = to_upper(text);
    return first_chars(text, COUNTRY_CHARS);
}

std::optional<std::string> normalized_comment(const std::optional<std::string>& comment) {
    std::string text = first_chars(trim(comment.value_or("")), COMMENT_CHARS);
    if (text.empty()) return std::nullopt;
    return text;
}

RequestsClient::RequestsClient(HttpClient& http, DeviceIdentity& device, BackendAccess access, Duration timeout)
    : _call{http, std::move(access), logger, FunctionCall::Style::requests}, _device{device}, _timeout{timeout} {}

std::optional<std::int64_t> RequestsClient::request_country(const std::string& country_code,
                                                            const std::optional<std::string>& comment) {
    const auto response = _call.post_or_log("request_country", request_body(country_code, comment), _timeout);
    if (!response) return std::nullopt;
    if (response->status == 400) throw InvalidCountryCode{country_code};
    if (!_call.succeeded_or_log("request_country", *response)) return std::nullopt;
    return request_id(*response);
}

std::optional<std::int64_t> RequestsClient::request_private_ip(const std::string& country_code,
                                                               const std::optional<std::string>& comment,
                                                               const std::string& sku) {
    Json body = Json::object();
    const std::string normalized_sku = to_lower(trim(sku));
    body["sku"] = normalized_sku.empty() ? std::string{"solo"} : normalized_sku;
    body.update(request_body(country_code, comment));

    const auto response = _call.post_or_log("request_private_ip", body, _timeout);
    if (!response) return std::nullopt;
    if (response->status == 400) {
        const auto answer = parse_json(response->body);
        const std::string reason = answer ? as_text(member(*answer, "error")) : "";
        if (contains(reason, "sku")) throw InvalidSku{sku};
        throw InvalidCountryCode{country_code};
    }
    if (!_call.succeeded_or_log("request_private_ip", *response)) return std::nullopt;
    return request_id(*response);
}

std::optional<std::vector<PrivateIpRecord>> RequestsClient::list_private_ips() {
    const auto response = _call.post_or_log("list_private_ips", Json::object(), _timeout);
    if (!response || !_call.succeeded_or_log("list_private_ips", *response)) return std::nullopt;
    const auto answer = parse_json(response->body);
    if (!answer) {
        logger.error("list_private_ips: invalid JSON");
        return std::nullopt;
    }
    return private_ip_rows(answer->is_object() ? member(*answer, "private_ips") : *answer);
}

std::optional<std::string> RequestsClient::get_private_ip_conf(std::int64_t private_ip_id) {
    Json body = Json::object();
    body["id"] = private_ip_id;
    const auto response = _call.post_or_log("get_private_ip_conf", body, _timeout);
    if (!response || !_call.succeeded_or_log("get_private_ip_conf", *response)) return std::nullopt;
    const auto answer = parse_json(response->body);
    auto conf_text = answer ? text_member(*answer, "conf_text") : std::nullopt;
    if (conf_text && conf_text->empty()) return std::nullopt;
    return conf_text;
}

bool RequestsClient::request_unblock() {
    const DeviceFields device = _device.fields();
    Json body = Json::object();
    body["device_id"] = device.device_id;
    body["os_brand"] = device.os_brand;
    body["app_version"] = device.app_version;
    const auto response = _call.post_or_log("request_unblock", body, _timeout);
    return response && _call.succeeded_or_log("request_unblock", *response);
}

}  // namespace zephyn
