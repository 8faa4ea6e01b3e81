#include "auth/supabase_client.h"

#include <ctime>
#include <initializer_list>

#include <fmt/chrono.h>

#include "config/supabase_config.h"
#include "support/redaction.h"
#include "support/text.h"

namespace zephyn {
namespace {

/// An answer that could not be read as the operation needs it. The text describes it without quoting it.
struct AnswerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr std::size_t SHOWN_BODY_CHARS = 200;

Json object_of(const HttpResponse& response) {
    std::optional<Json> body = parse_json(response.body);
    if (!body) throw AnswerError{"the answer is not JSON"};
    if (!body->is_object()) throw AnswerError{"the answer is not a JSON object"};
    return std::move(*body);
}

std::optional<std::string> token_of(const Json& answer, const char* name) {
    std::optional<std::string> token = text_of(member(answer, name));
    if (token && token->empty()) return std::nullopt;
    return token;
}

/// Whether a body holds `secret`, as it stands or as the request's JSON wrote it: a gateway that echoes the request
/// must not put it in front of the user.
bool echoes(std::string_view body, std::string_view secret) {
    if (secret.empty()) return false;
    const std::string sent = write_json(Json(std::string{secret}));
    return contains(body, secret) || contains(body, std::string_view{sent}.substr(1, sent.size() - 2));
}

/// The status, then the first of `fields` that is set, the start of a body that is not JSON, or `fallback`.
std::string refusal_text(const HttpResponse& response, std::initializer_list<const char*> fields,
                         std::string_view fallback, std::string_view secret) {
    std::string message;
    if (const std::optional<Json> body = parse_json(response.body)) {
        if (!body->is_object()) throw AnswerError{"the answer is not a JSON object"};
        for (const char* field : fields) {
            if (truth(member(*body, field))) {
                message = without_secrets(as_text(member(*body, field)));
                break;
            }
        }
    } else if (!echoes(response.body, secret)) {
        message = outside_text(response.body, SHOWN_BODY_CHARS);
    }
    if (message.empty()) message = fallback;
    return fmt::format("[HTTP {}] {}", response.status, message);
}

constexpr int TOO_MANY_REQUESTS = 429;

bool is_verdict(const HttpResponse& response) {
    constexpr int CONFLICT = 409;
    return response.status < 500 && response.status != TOO_MANY_REQUESTS && response.status != CONFLICT;
}

bool is_throttled(const HttpResponse& response) {
    return response.status == TOO_MANY_REQUESTS;
}

/// A refused sign-in's words: the OAuth field where the service writes one, the service's own words for an address
/// still to be confirmed, which tell the user what to do, and otherwise one fixed text that gives nothing away.
std::string sign_in_refusal(const Json& answer) {
    if (answer.contains("error_description")) return as_text(member(answer, "error_description"));
    const Json& message = member(answer, "msg");
    if (member(answer, "error_code") == "email_not_confirmed" && truth(message)) return as_text(message);
    return "Invalid credentials";
}

/// Runs one operation under the guard that turns whatever breaks off into a failed result.
template <typename Operation>
AuthResult guarded(std::string_view prefix, Operation operation) {
    try {
        return operation();
    } catch (const std::exception& failure) {
        return AuthResult{.success = false, .error = std::string{prefix} + failure.what()};
    }
}

}  // namespace

WallTime local_days_later(WallTime time, std::chrono::days days) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    std::tm fields = fmt::localtime(std::chrono::system_clock::to_time_t(whole));
    fields.tm_mday += static_cast<int>(days.count());
    fields.tm_isdst = -1;
    const std::time_t later = std::mktime(&fields);
    if (later == static_cast<std::time_t>(-1)) return time + days;
    return std::chrono::system_clock::from_time_t(later) + (time - whole);
}

SupabaseClient::SupabaseClient(HttpClient& http, Clock& clock, std::string url_, std::string key_)
    : url{std::move(url_)},
      key{std::move(key_)},
      auth_url{url + "/auth/v1"},
      headers{{"apikey", key}, {"Content-Type", "application/json"}},
      _http{http},
      _clock{clock} {}

HttpResponse SupabaseClient::_send(const std::string& method, const std::string& path, const std::optional<Json>& body,
                                   const std::string& bearer) {
    HttpRequest request{.method = method, .url = auth_url + path, .headers = headers, .timeout = 10s};
    if (body) request.body = write_json(*body);
    if (!bearer.empty()) request.headers["Authorization"] = "Bearer " + bearer;
    return _http.send(request);
}

AuthResult SupabaseClient::sign_up(const std::string& email, const std::string& password, const Json& metadata) {
    return guarded("Connection error: ", [&] {
        Json body = {{"email", email}, {"password", password}};
        if (metadata.is_object() && !metadata.empty()) body["data"] = metadata;
        const HttpResponse response = _send("POST", "/signup", body);
        if (response.status != 200) {
            return AuthResult{.error = refusal_text(response, {"error_description", "msg", "error", "error_code"},
                                                    "Signup failed", password),
                              .throttled = is_throttled(response),
                              .answered = is_verdict(response)};
        }
        std::optional<Json> data = parse_json(response.body);
        if (!data) throw AnswerError{"the answer is not JSON"};
        return AuthResult{.success = true, .data = std::move(data), .answered = true};
    });
}

AuthResult SupabaseClient::sign_in(const std::string& email, const std::string& password) {
    return guarded("Connection error: ", [&] {
        const HttpResponse response =
            _send("POST", "/token?grant_type=password", Json{{"email", email}, {"password", password}});
        // A rate limiter in front of the service may answer in any form.
        if (is_throttled(response)) {
            return AuthResult{.error = "[HTTP 429] Too many requests", .throttled = true, .answered = false};
        }
        const Json answer = object_of(response);
        if (response.status != 200)
            return AuthResult{.error = sign_in_refusal(answer), .answered = is_verdict(response)};
        AuthResult result{.success = true, .answered = true};
        result.access_token = token_of(answer, "access_token");
        if (!result.access_token) throw AnswerError{"the answer carries no access token"};
        result.refresh_token = token_of(answer, "refresh_token");
        if (const Json& user = member(answer, "user"); !user.is_null()) result.user = user;
        result.expires_at = local_days_later(_clock.wall(), SESSION_DURATION_DAYS);
        return result;
    });
}

AuthResult SupabaseClient::refresh_jwt(const std::string& refresh_token) {
    return guarded("Refresh connection error: ", [&] {
        const HttpResponse response =
            _send("POST", "/token?grant_type=refresh_token", Json{{"refresh_token", refresh_token}});
        if (response.status != 200) {
            return AuthResult{
                .error = refusal_text(response, {"error_description", "msg", "error"}, "Refresh failed", refresh_token),
                .throttled = is_throttled(response),
                .answered = is_verdict(response)};
        }
        const Json answer = object_of(response);
        AuthResult result{.success = true, .answered = true};
        result.access_token = token_of(answer, "access_token");
        if (!result.access_token) throw AnswerError{"the answer carries no access token"};
        result.refresh_token = token_of(answer, "refresh_token");
        result.expires_in = whole_number(member(answer, "expires_in"));
        return result;
    });
}

AuthResult SupabaseClient::sign_out(const std::string& access_token) {
    return guarded("", [&] {
        const HttpResponse response = _send("POST", "/logout", std::nullopt, access_token);
        return AuthResult{.success = response.status == 204, .answered = is_verdict(response)};
    });
}

AuthResult SupabaseClient::verify_token(const std::string& access_token) {
    return guarded("", [&] {
        const HttpResponse response = _send("GET", "/user", std::nullopt, access_token);
        if (response.status != 200) {
            return AuthResult{.error = "Token invalid or expired",
                              .throttled = is_throttled(response),
                              .answered = is_verdict(response)};
        }
        std::optional<Json> user = parse_json(response.body);
        if (!user) throw AnswerError{"the answer is not JSON"};
        return AuthResult{.success = true, .user = std::move(user), .answered = true};
    });
}

AuthResult SupabaseClient::reset_password_email(const std::string& email) {
    return guarded("", [&] {
        const HttpResponse response = _send("POST", "/recover", Json{{"email", email}});
        return AuthResult{.success = response.status == 200, .answered = is_verdict(response)};
    });
}

}  // namespace zephyn
