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

constexpr std::string_view EMAIL_LIMIT = "over_email_send_rate_limit";

/// The refusal's code: the service's header, else the body's "error_code", else its "code" where that is text, as
/// in the answers of API version 2024-01-01.
std::optional<std::string> error_code_of(const HttpResponse& response) {
    if (const auto header = response.headers.find("x-sb-error-code"); header != response.headers.end()) {
        return header->second;
    }
    const std::optional<Json> body = parse_json(response.body);
    if (!body || !body->is_object()) return std::nullopt;
    if (auto code = text_of(member(*body, "error_code"))) return code;
    return text_of(member(*body, "code"));
}

/// The whole number of seconds that `text` begins with; nothing when it begins otherwise, or with one too large to
/// be meant as a wait.
std::optional<std::chrono::seconds> leading_seconds(std::string_view text) {
    constexpr std::size_t MAX_DIGITS = 6;
    const std::string_view number = text.substr(0, text.find_first_not_of("0123456789"));
    if (number.empty() || number.size() > MAX_DIGITS) return std::nullopt;
    return std::chrono::seconds{parse_integer(number).value_or(0)};
}

/// The whole seconds after "after " in the service's words, as in "you can only request this after 42 seconds".
std::optional<std::chrono::seconds> seconds_named(const HttpResponse& response) {
    const std::optional<Json> body = parse_json(response.body);
    if (!body || !body->is_object()) return std::nullopt;
    const std::string words = text_of(member(*body, body->contains("msg") ? "msg" : "message")).value_or("");
    const std::size_t after = words.find("after ");
    if (after == std::string::npos) return std::nullopt;
    return leading_seconds(std::string_view{words}.substr(after + std::string_view{"after "}.size()));
}

/// How long a throttled call should wait before another may pass.
std::chrono::seconds retry_after(const HttpResponse& response, const std::optional<std::string>& code) {
    if (const auto header = response.headers.find("retry-after"); header != response.headers.end()) {
        // Only the form in seconds: a date would need a clock that agrees with the server's.
        const std::string value = trim(header->second);
        const auto seconds = leading_seconds(value);
        if (seconds && value.find_first_not_of("0123456789") == std::string::npos) return *seconds;
    }
    if (const auto seconds = seconds_named(response)) return *seconds;
    // The e-mail allowance is counted per hour; the request limiters refill within a minute.
    return code == EMAIL_LIMIT ? std::chrono::hours{1} : std::chrono::minutes{1};
}

/// The result of a refusal, with what the answer says of itself.
AuthResult refused(const HttpResponse& response, std::optional<std::string> error) {
    AuthResult result{.error = std::move(error),
                      .throttled = is_throttled(response),
                      .error_code = error_code_of(response),
                      .answered = is_verdict(response)};
    if (result.throttled) result.retry_after = retry_after(response, result.error_code);
    return result;
}

/// A refused sign-in's words: the OAuth field where the service writes one, the service's own words for an address
/// still to be confirmed, which tell the user what to do, and otherwise one fixed text that gives nothing away.
std::string sign_in_refusal(const Json& answer, const std::optional<std::string>& code) {
    if (answer.contains("error_description")) return as_text(member(answer, "error_description"));
    const Json& message = answer.contains("msg") ? member(answer, "msg") : member(answer, "message");
    if (code == "email_not_confirmed" && truth(message)) return as_text(message);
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
            return refused(response,
                           refusal_text(response, {"error_description", "msg", "message", "error", "error_code"},
                                        "Signup failed", password));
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
        if (is_throttled(response)) return refused(response, "[HTTP 429] Too many requests");
        const Json answer = object_of(response);
        if (response.status != 200) return refused(response, sign_in_refusal(answer, error_code_of(response)));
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
            return refused(response, refusal_text(response, {"error_description", "msg", "message", "error"},
                                                  "Refresh failed", refresh_token));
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
        if (response.status != 200) return refused(response, "Token invalid or expired");
        std::optional<Json> user = parse_json(response.body);
        if (!user) throw AnswerError{"the answer is not JSON"};
        return AuthResult{.success = true, .user = std::move(user), .answered = true};
    });
}

AuthResult SupabaseClient::reset_password_email(const std::string& email) {
    return guarded("", [&] {
        const HttpResponse response = _send("POST", "/recover", Json{{"email", email}});
        if (response.status != 200) return refused(response, std::nullopt);
        return AuthResult{.success = true, .answered = true};
    });
}

}  // namespace zephyn
