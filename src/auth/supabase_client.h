// The client of the backend's authentication interface. It holds no token and no user; every call is one blocking
// exchange that reports every failure in its result and never throws. It writes no line of its own. Any thread,
// several at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "support/clock.h"
#include "support/http.h"
#include "support/json.h"

namespace zephyn {

struct AuthResult {
    bool success = false;
    /// For the user: the service's own words, a fixed text, or what broke off behind a fixed prefix. Never a token,
    /// a password or a quote of what could not be parsed.
    std::optional<std::string> error;
    /// A sign-in's user record, or the whole answer of a token check.
    std::optional<Json> user;
    /// The whole answer of a sign-up.
    std::optional<Json> data;
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    /// Of a sign-in: the local time of the answer plus the session's lifetime. The service's own expiry is not read.
    std::optional<WallTime> expires_at;
    /// Of a refresh: the seconds until the new access token expires, as the service says.
    std::optional<std::int64_t> expires_in;
    /// The service turned the call away for too many requests (HTTP 429): nothing was judged, and a later try may
    /// pass.
    bool throttled = false;
    /// Of a refusal: the service's stable code ("over_email_send_rate_limit"), from its header or its body.
    std::optional<std::string> error_code;
    /// Of a throttled call: how long until a try may pass. The service's "Retry-After" or the seconds its words
    /// name, else its limit's own period: an hour for the e-mail allowance, a minute for requests.
    std::optional<std::chrono::seconds> retry_after;
    /// Whether the service gave a verdict. False when no answer came, for a 5xx, for a 429 or 409 (the service was
    /// too busy or met a concurrent call, and judged nothing), and for an answer that could not be read: then
    /// nothing is known about the credentials.
    bool answered = false;
};

class SupabaseClient {
public:
    /// `url` is the backend's scheme and host; nothing is trimmed from it.
    SupabaseClient(HttpClient& http, Clock& clock, std::string url, std::string key);

    /// Sends "data" only when `metadata` has members.
    AuthResult sign_up(const std::string& email, const std::string& password, const Json& metadata = Json::object());
    AuthResult sign_in(const std::string& email, const std::string& password);
    /// The answer's "refresh_token" replaces the one sent, which the service no longer takes.
    AuthResult refresh_jwt(const std::string& refresh_token);
    /// Successful only for 204.
    AuthResult sign_out(const std::string& access_token);
    AuthResult verify_token(const std::string& access_token);
    AuthResult reset_password_email(const std::string& email);

    const std::string url;
    const std::string key;
    const std::string auth_url;
    const std::map<std::string, std::string> headers;

private:
    HttpResponse _send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                       const std::string& bearer = {});

    HttpClient& _http;
    Clock& _clock;
};

/// The same local clock time, `days` calendar days later.
WallTime local_days_later(WallTime time, std::chrono::days days);

}  // namespace zephyn
