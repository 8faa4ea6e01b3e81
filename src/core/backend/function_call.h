// The one way the backend clients reach a server function: a JSON POST with the project key and, while a user is
// signed in, the access token; a call refused with HTTP 401 is repeated once after one token refresh. It does not
// read the answer. Any thread but the UI thread; it keeps no state between calls, so threads need no coordination.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/json.h"
#include "support/log.h"

namespace zephyn {

/// What every backend client is handed at construction.
struct BackendAccess {
    /// Scheme and host; trailing slashes do no harm.
    std::string supabase_url;
    /// Sent as "apikey" on every call, also on those that carry a token.
    std::string publishable_key;
    /// The current access token, or nothing or empty text while nobody is signed in. Asked afresh for every request.
    std::function<std::optional<std::string>()> get_jwt;
    /// Obtains a new access token and says whether that worked. Empty: a 401 goes back to the caller as it came.
    std::function<bool()> refresh_jwt;
};

class FunctionCall {
public:
    /// How a refused refresh is reported. The slot client warns with the reason and says when the repeat is refused
    /// too; the other clients log the error with its trace and leave the second 401 to their operations.
    enum class Style { slots, requests };

    FunctionCall(HttpClient& http, BackendAccess access, Logger logger, Style style);

    /// One request, nothing caught: HttpError (and Cancelled on `stop`) pass to the caller.
    HttpResponse post_raw(std::string_view function_name, const Json& body, Duration timeout,
                          std::stop_token stop = {}) const;
    /// The request, and on HTTP 401 one refresh and one repeat when the refresh worked.
    HttpResponse post(std::string_view function_name, const Json& body, Duration timeout,
                      std::stop_token stop = {}) const;

    /// post() for a client that never raises (Style::requests): a request that fails or times out is logged as
    /// "<name> request failed" with its trace and gives nothing.
    std::optional<HttpResponse> post_or_log(std::string_view function_name, const Json& body, Duration timeout) const;
    /// Whether the answer is HTTP 200; any other is logged as a warning "<name> HTTP <status>: " with the first 300
    /// characters of the body.
    bool succeeded_or_log(std::string_view function_name, const HttpResponse& response) const;

    /// The token to send, or nothing while nobody is signed in.
    std::optional<std::string> token() const;

    const std::string& url() const { return _url; }

private:
    bool _refreshed() const;

    HttpClient& _http;
    const std::string _url;
    const BackendAccess _access;
    const Logger _logger;
    const Style _style;
};

/// The first `count` characters of an answer's body for a log line or an error: valid text on one line, without the
/// key lines of a configuration, tokens or passwords that it may hold.
std::string body_excerpt(const HttpResponse& response, std::size_t count);

}  // namespace zephyn
