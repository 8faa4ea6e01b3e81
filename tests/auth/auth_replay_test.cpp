// The project's own client through a whole account's life against the sandbox's auth server: each of its requests
// meets the hosted service's documented answer, in status, body and error header, and the client reads it so.
#include <gmock/gmock.h>

#include "auth/supabase_client.h"
#include "sandbox/backend/auth_service.h"
#include "support/text.h"
#include "tests/auth/auth_fixture.h"

namespace zephyn {
namespace {

using sandbox::AuthService;

/// Keeps every exchange that passes through it.
struct Recorder final : HttpClient {
    explicit Recorder(HttpClient& inner_) : inner{inner_} {}
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        HttpResponse response = inner.send(request, std::move(stop));
        exchanges.emplace_back(request, response);
        return response;
    }
    HttpClient& inner;
    std::vector<std::pair<HttpRequest, HttpResponse>> exchanges;
};

/// The documented answer: its status, the code in "x-sb-error-code" and the body's "error_code" (none for a
/// success), the body's "msg", and what else the body must hold.
struct Answer {
    int status;
    const char* code = nullptr;
    const char* message = nullptr;
    std::function<void(const Json&)> body = [](const Json&) {};
};

/// What the client makes of it.
enum class Reading { success, refusal, throttled };

class AuthReplay : public AuthTest {
protected:
    Recorder recorder{world.internet};
    SupabaseClient auth{recorder, clock, BACKEND_URL, std::string{SUPABASE_PUBLISHABLE_KEY}};
};

TEST_F(AuthReplay, TheClientsRequestsMeetTheHostedServicesAnswers) {
    std::string first_id;
    AuthResult session;
    AuthResult rotated;
    const auto has_identities = [](std::size_t count) {
        return [count](const Json& body) { EXPECT_EQ(member(body, "identities").size(), count); };
    };
    struct Step {
        const char* name;
        std::function<AuthResult()> call;
        Answer answer;
        Reading reading;
    };
    const std::vector<Step> steps{
        {"sign-up, new",
         [&] { return auth.sign_up("new@example.org", "long enough"); },
         {200, nullptr, nullptr,
          [&](const Json& body) {
              first_id = as_text(member(body, "id"));
              EXPECT_EQ(member(body, "identities").size(), 1);
              EXPECT_TRUE(body.contains("confirmation_sent_at"));
              EXPECT_FALSE(body.contains("email_confirmed_at") || body.contains("access_token"));
          }},
         Reading::success},
        {"sign-up, repeated, confirmed",
         [&] { return auth.sign_up(AuthService::DEMO_EMAIL, "long enough"); },
         {200, nullptr, nullptr,
          [&](const Json& body) {
              EXPECT_NE(member(body, "id"), AuthService::DEMO_USER_ID);
              EXPECT_EQ(member(body, "identities"), Json::array());
          }},
         Reading::success},
        {"sign-up, repeated, unconfirmed",
         [&] {
             clock.sleep(60s);
             return auth.sign_up("new@example.org", "long enough");
         },
         {200, nullptr, nullptr, [&](const Json& body) { EXPECT_EQ(member(body, "id"), first_id); }},
         Reading::success},
        {"sign-in, right",
         [&] { return session = auth.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD); },
         {200, nullptr, nullptr,
          [&](const Json& body) {
              EXPECT_EQ(split(as_text(member(body, "access_token")), ".").size(), 3);
              EXPECT_EQ(member(body, "token_type"), "bearer");
              EXPECT_EQ(member(body, "expires_in"), 3600);
              EXPECT_EQ(as_text(member(body, "refresh_token")).size(), 12);
              has_identities(1)(member(body, "user"));
          }},
         Reading::success},
        {"sign-in, wrong",
         [&] { return auth.sign_in(AuthService::DEMO_EMAIL, "wrong"); },
         {400, "invalid_credentials", "Invalid login credentials"},
         Reading::refusal},
        {"sign-in, unconfirmed",
         [&] { return auth.sign_in("new@example.org", "long enough"); },
         {400, "email_not_confirmed", "Email not confirmed"},
         Reading::refusal},
        {"refresh, current",
         [&] { return rotated = auth.refresh_jwt(*session.refresh_token); },
         {200, nullptr, nullptr,
          [&](const Json& body) { EXPECT_NE(member(body, "refresh_token"), *session.refresh_token); }},
         Reading::success},
        {"refresh, reused just after",
         [&] { return auth.refresh_jwt(*session.refresh_token); },
         {200, nullptr, nullptr,
          [&](const Json& body) { EXPECT_EQ(member(body, "refresh_token"), *rotated.refresh_token); }},
         Reading::success},
        {"refresh, next", [&] { return rotated = auth.refresh_jwt(*rotated.refresh_token); }, {200}, Reading::success},
        {"refresh, reused two generations on",
         [&] { return auth.refresh_jwt(*session.refresh_token); },
         {400, "refresh_token_already_used", "Invalid Refresh Token: Already Used"},
         Reading::refusal},
        {"refresh, malformed",
         [&] { return auth.refresh_jwt("not a token"); },
         {400, "validation_failed", "Refresh token is not valid"},
         Reading::refusal},
        {"sign-in again",
         [&] { return session = auth.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD); },
         {200},
         Reading::success},
        {"user",
         [&] { return auth.verify_token(*session.access_token); },
         {200, nullptr, nullptr,
          [&](const Json& body) {
              EXPECT_EQ(member(body, "email"), AuthService::DEMO_EMAIL);
              EXPECT_EQ(member(body, "is_anonymous"), false);
              has_identities(1)(body);
          }},
         Reading::success},
        {"sign-out", [&] { return auth.sign_out(*session.access_token); }, {204}, Reading::success},
        {"refresh, signed out",
         [&] { return auth.refresh_jwt(*session.refresh_token); },
         {400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"},
         Reading::refusal},
        {"user, signed out",
         [&] { return auth.verify_token(*session.access_token); },
         {403, "session_not_found", "Session from session_id claim in JWT does not exist"},
         Reading::refusal},
        {"sign-in, throttled",
         [&] {
             AuthResult result;
             for (int i = 0; i < 40 && !result.throttled; ++i) result = auth.sign_in(AuthService::DEMO_EMAIL, "wrong");
             return result;
         },
         {429, "over_request_rate_limit", "Request rate limit reached"},
         Reading::throttled},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const AuthResult result = step.call();
        ASSERT_FALSE(recorder.exchanges.empty());
        const HttpResponse& response = recorder.exchanges.back().second;
        EXPECT_EQ(response.status, step.answer.status) << response.body;
        const auto header = response.headers.find("x-sb-error-code");
        EXPECT_EQ(header == response.headers.end() ? std::nullopt : std::optional{header->second},
                  step.answer.code ? std::optional<std::string>{step.answer.code} : std::nullopt);
        if (response.status == 204) {
            EXPECT_EQ(response.body, "");
        } else {
            const Json body = parse_json(response.body).value_or(Json{});
            if (step.answer.code) {
                EXPECT_EQ(member(body, "code"), step.answer.status) << response.body;
                EXPECT_EQ(member(body, "error_code"), step.answer.code) << response.body;
                EXPECT_EQ(member(body, "msg"), step.answer.message) << response.body;
            }
            step.answer.body(body);
        }
        EXPECT_EQ(result.success, step.reading == Reading::success);
        EXPECT_EQ(result.throttled, step.reading == Reading::throttled);
        EXPECT_EQ(result.answered, step.reading != Reading::throttled);
        if (step.answer.code) {
            EXPECT_EQ(result.error_code, step.answer.code);
        }
    }
    // Thirty sign-ins of the address passed before the limiter spoke: the right ones, the wrong ones, the
    // unconfirmed address's aside.
    const auto demo_sign_ins = std::count_if(recorder.exchanges.begin(), recorder.exchanges.end(), [](const auto& x) {
        return contains(x.first.url, "grant_type=password") && contains(x.first.body, AuthService::DEMO_EMAIL);
    });
    EXPECT_EQ(demo_sign_ins, 31);
    EXPECT_EQ(world.auth.mails().size(), 2);
}

}  // namespace
}  // namespace zephyn
