#include "core/backend/function_call.h"

#include "support/redaction.h"
#include "support/text.h"

namespace zephyn {
namespace {

// How much of a failed answer a server-function call quotes in its log; the slots' own logs quote less
// (SLOT_LOGGED_BODY_CHARS), and each keeps its length.
constexpr std::size_t CALL_LOGGED_BODY_CHARS = 300;

std::string without_trailing_slashes(std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
}

}  // namespace

FunctionCall::FunctionCall(HttpClient& http, BackendAccess access, Logger logger, Style style)
    : _http{http},
      _url{without_trailing_slashes(access.supabase_url)},
      _access{std::move(access)},
      _logger{logger},
      _style{style} {}

std::optional<std::string> FunctionCall::token() const {
    std::optional<std::string> token = _access.get_jwt ? _access.get_jwt() : std::nullopt;
    if (token && token->empty()) return std::nullopt;
    return token;
}

HttpResponse FunctionCall::post_raw(std::string_view function_name, const Json& body, Duration timeout,
                                    std::stop_token stop) const {
    HttpRequest request{.method = "POST",
                        .url = _url + "/functions/v1/" + std::string{function_name},
                        .headers = {{"apikey", _access.publishable_key}, {"Content-Type", "application/json"}},
                        .body = write_json(body),
                        .timeout = timeout};
    if (const auto jwt = token()) request.headers["Authorization"] = "Bearer " + *jwt;
    return _http.send(request, std::move(stop));
}

HttpResponse FunctionCall::post(std::string_view function_name, const Json& body, Duration timeout,
                                std::stop_token stop) const {
    HttpResponse response = post_raw(function_name, body, timeout, stop);
    if (response.status != 401 || !_access.refresh_jwt) return response;

    _logger.info("{}: HTTP 401 — attempting JWT refresh + retry", function_name);
    if (!_refreshed()) return response;

    response = post_raw(function_name, body, timeout, std::move(stop));
    if (response.status == 401 && _style == Style::slots) {
        _logger.warning("{}: still 401 after refresh — user likely needs to log in again", function_name);
    }
    return response;
}

std::optional<HttpResponse> FunctionCall::post_or_log(std::string_view function_name, const Json& body,
                                                      Duration timeout) const {
    try {
        return post(function_name, body, timeout);
    } catch (const std::exception&) {
        _logger.exception("{} request failed", function_name);
        return std::nullopt;
    }
}

bool FunctionCall::succeeded_or_log(std::string_view function_name, const HttpResponse& response) const {
    if (response.status == 200) return true;
    _logger.warning("{} HTTP {}: {}", function_name, response.status, body_excerpt(response, CALL_LOGGED_BODY_CHARS));
    return false;
}

bool FunctionCall::_refreshed() const {
    try {
        return _access.refresh_jwt();
    } catch (const std::exception& error) {
        if (_style == Style::slots) {
            _logger.warning("refresh_jwt callback raised: {}", error.what());
        } else {
            _logger.exception("refresh_jwt callback raised");
        }
        return false;
    }
}

std::string body_excerpt(const HttpResponse& response, std::size_t count) {
    return outside_text(response.body, count);
}

}  // namespace zephyn
