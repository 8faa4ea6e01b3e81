#include "auth/supabase_client.h"

#include "sandbox/backend/auth_service.h"
#include "support/text.h"
#include "tests/auth/auth_fixture.h"

namespace zephyn {
namespace {

using sandbox::AuthService;

enum class Call { sign_up, sign_in, refresh, sign_out, verify, reset };

AuthResult call(SupabaseClient& client, Call which) {
    switch (which) {
        case Call::sign_up: return client.sign_up("new@example.org", "secret-password");
        case Call::sign_in: return client.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
        case Call::refresh: return client.refresh_jwt("some-refresh-token");
        case Call::sign_out: return client.sign_out("some-access-token");
        case Call::verify: return client.verify_token("some-access-token");
        case Call::reset: return client.reset_password_email("new@example.org");
    }
    return {};
}

const char* service_of(Call which) {
    switch (which) {
        case Call::sign_up: return "signup";
        case Call::sign_in:
        case Call::refresh: return "token";
        case Call::sign_out: return "logout";
        case Call::verify: return "user";
        case Call::reset: return "recover";
    }
    return "";
}

using SupabaseClientTest = AuthTest;

/// A row of a table, in a world of its own.
struct Row : Simulation {
    SupabaseClient auth{world.internet, clock, BACKEND_URL, std::string{SUPABASE_PUBLISHABLE_KEY}};
};

TEST_F(SupabaseClientTest, SignInGivesTokensTheUserAndAnExpiryOfItsOwn) {
    SupabaseClient auth = client();
    const WallTime now = clock.wall();
    const AuthResult result = auth.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);

    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.access_token && result.refresh_token);
    EXPECT_EQ(member(*result.user, "email"), AuthService::DEMO_EMAIL);
    EXPECT_EQ(result.expires_at, local_days_later(now, std::chrono::days{30}));
    EXPECT_EQ(member(*result.user, "id"), AuthService::DEMO_USER_ID);
    EXPECT_EQ(world.auth.user_id_for(*result.access_token), AuthService::DEMO_USER_ID);

    const HttpRequest sent = world.internet.history("token").at(0);
    EXPECT_EQ(sent.url, std::string{BACKEND_URL} + "/auth/v1/token?grant_type=password");
    EXPECT_EQ(sent.body, R"({"email": "demo@zephyn.test", "password": "demo-password"})");
    EXPECT_EQ(sent.headers, (std::map<std::string, std::string>{{"Content-Type", "application/json"},
                                                                {"apikey", std::string{SUPABASE_PUBLISHABLE_KEY}}}));
    EXPECT_EQ(sent.timeout, 10s);
}

TEST_F(SupabaseClientTest, RefreshTokensRotateAndTheBearerCallsCarryTheToken) {
    SupabaseClient auth = client();
    const AuthResult signed_in = auth.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    const AuthResult refreshed = auth.refresh_jwt(*signed_in.refresh_token);
    ASSERT_TRUE(refreshed.success);
    EXPECT_NE(refreshed.refresh_token, signed_in.refresh_token);
    EXPECT_EQ(refreshed.expires_in, 3600);
    // The token just replaced gives the current one again; one two generations old is refused.
    EXPECT_EQ(auth.refresh_jwt(*signed_in.refresh_token).refresh_token, refreshed.refresh_token);
    ASSERT_TRUE(auth.refresh_jwt(*refreshed.refresh_token).success);
    EXPECT_EQ(auth.refresh_jwt(*signed_in.refresh_token).error, "[HTTP 400] Invalid Refresh Token: Already Used");

    EXPECT_EQ(member(*auth.verify_token(*refreshed.access_token).user, "email"), AuthService::DEMO_EMAIL);
    EXPECT_EQ(world.internet.history("user").at(0).headers.at("Authorization"), "Bearer " + *refreshed.access_token);
    EXPECT_TRUE(auth.sign_out(*refreshed.access_token).success);
    EXPECT_EQ(auth.verify_token(*refreshed.access_token).error, "Token invalid or expired");
    EXPECT_FALSE(auth.refresh_jwt(*refreshed.refresh_token).success);
}

TEST_F(SupabaseClientTest, AnExpiredAccessTokenIsRefused) {
    world.auth.set_access_token_lifetime(5min);
    SupabaseClient auth = client();
    const AuthResult signed_in = auth.sign_in(AuthService::DEMO_EMAIL, AuthService::DEMO_PASSWORD);
    clock.sleep(5min);
    const AuthResult verified = auth.verify_token(*signed_in.access_token);
    EXPECT_EQ(verified.error, "Token invalid or expired");
    EXPECT_TRUE(verified.answered);
    EXPECT_FALSE(world.auth.user_id_for(*signed_in.access_token));
}

TEST_F(SupabaseClientTest, SignUpSendsMetadataOnlyWhenThereIsSome) {
    SupabaseClient auth = client();
    EXPECT_TRUE(auth.sign_up("ana@example.org", "password-1").success);
    const AuthResult named = auth.sign_up("bo@example.org", "password-2", Json{{"name", "Bo"}});
    EXPECT_EQ(member(member(*named.data, "user_metadata"), "name"), "Bo");
    const auto sent = world.internet.history("signup");
    EXPECT_EQ(sent.at(0).body, R"({"email": "ana@example.org", "password": "password-1"})");
    EXPECT_EQ(sent.at(1).body, R"({"email": "bo@example.org", "password": "password-2", "data": {"name": "Bo"}})");
    EXPECT_EQ(auth.sign_in("bo@example.org", "password-2").error, "Email not confirmed");
    world.auth.confirm_email("bo@example.org");
    EXPECT_TRUE(auth.sign_in("bo@example.org", "password-2").success);
}

TEST(SupabaseClient, RefusalsCarryTheServicesWords) {
    const std::string long_text(300, 'x');
    struct Case {
        Call call;
        int status;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {Call::sign_up, 422, R"({"error_description": "", "msg": "Weak password"})", "[HTTP 422] Weak password"},
        {Call::sign_up, 400, R"({"code": 400, "error_code": "bad_email"})", "[HTTP 400] bad_email"},
        {Call::refresh, 400, R"({"code": 400, "error_code": "bad_token"})", "[HTTP 400] Refresh failed"},
        {Call::sign_up, 400, R"({"code": 0, "unrelated": "words"})", "[HTTP 400] Signup failed"},
        {Call::sign_up, 502, long_text, "[HTTP 502] " + long_text.substr(0, 200)},
        {Call::sign_up, 500, "", "[HTTP 500] Signup failed"},
        {Call::refresh, 429, R"({"msg": 42})", "[HTTP 429] 42"},
        {Call::sign_in, 400, R"({"msg": "m", "error": "e"})", "Invalid credentials"},
        {Call::sign_in, 400, R"({"error_description": ""})", ""},
        {Call::sign_in, 401, R"({"error_description": "Email not confirmed"})", "Email not confirmed"},
        {Call::sign_in, 400, R"({"code": 400, "error_code": "email_not_confirmed", "msg": "Confirm <b>first</b>"})",
         "Confirm <b>first</b>"},
        {Call::sign_in, 400, R"({"code": 400, "error_code": "invalid_credentials", "msg": "Invalid login"})",
         "Invalid credentials"},
        {Call::sign_in, 429, "<html>Slow down</html>", "[HTTP 429] Too many requests"},
        {Call::sign_up, 429, R"({"code": 429, "msg": "Email rate limit exceeded"})",
         "[HTTP 429] Email rate limit exceeded"},
        {Call::refresh, 409, R"({"code": 409, "error_code": "conflict", "msg": "Too many"})", "[HTTP 409] Too many"},
        {Call::verify, 429, "{}", "Token invalid or expired"},
        {Call::sign_out, 200, "{}", ""},
        {Call::reset, 202, "{}", ""},
        {Call::verify, 500, "{}", "Token invalid or expired"},
    };
    for (const Case& row : cases) {
        Row world_of_row;
        world_of_row.world.faults.inject(service_of(row.call), {.code = row.status, .output = row.body});
        const AuthResult result = call(world_of_row.auth, row.call);
        EXPECT_FALSE(result.success) << row.body;
        EXPECT_EQ(result.error,
                  row.error.empty() && row.call != Call::sign_in ? std::nullopt : std::optional{row.error})
            << row.body;
        // Too many requests, or a concurrent one, is no verdict on what was sent.
        EXPECT_EQ(result.answered, row.status < 500 && row.status != 429 && row.status != 409) << row.body;
        EXPECT_EQ(result.throttled, row.status == 429) << row.body;
    }
    Row service;
    EXPECT_EQ(service.auth.sign_in(AuthService::DEMO_EMAIL, "wrong").error, "Invalid credentials");
    // A registered address is no refusal: the answer is a stand-in user without an identity.
    const AuthResult repeated = service.auth.sign_up(AuthService::DEMO_EMAIL, "password-3");
    EXPECT_TRUE(repeated.success);
    EXPECT_EQ(member(*repeated.data, "identities"), Json::array());
}

TEST(SupabaseClient, AThrottledCallSaysWhichLimitItMetAndHowLongToWait) {
    struct Case {
        Call call;
        std::string body;
        std::optional<std::string> code;
        std::chrono::seconds wait;
    };
    const Case cases[] = {
        {Call::sign_up,
         R"({"code": 429, "error_code": "over_email_send_rate_limit", "msg": "For security purposes, you can only )"
         R"(request this after 42 seconds."})",
         "over_email_send_rate_limit", 42s},
        {Call::reset, R"({"code": "over_email_send_rate_limit", "message": "... only request this after 7 seconds."})",
         "over_email_send_rate_limit", 7s},
        {Call::sign_up,
         R"({"code": 429, "error_code": "over_email_send_rate_limit", "msg": "email rate limit exceeded"})",
         "over_email_send_rate_limit", 1h},
        {Call::sign_in,
         R"({"code": 429, "error_code": "over_request_rate_limit", "msg": "Request rate limit reached"})",
         "over_request_rate_limit", 60s},
        {Call::refresh, R"({"msg": "after 99999999 seconds"})", std::nullopt, 60s},
        {Call::sign_in, "<html>Slow down</html>", std::nullopt, 60s},
    };
    for (const Case& row : cases) {
        Row world_of_row;
        world_of_row.world.faults.inject(service_of(row.call), {.code = 429, .output = row.body});
        const AuthResult result = call(world_of_row.auth, row.call);
        EXPECT_TRUE(result.throttled) << row.body;
        EXPECT_EQ(result.error_code, row.code) << row.body;
        EXPECT_EQ(result.retry_after, row.wait) << row.body;
    }
}

TEST(SupabaseClient, AnswersThatCannotBeReadFailWithoutBeingQuoted) {
    struct Case {
        Call call;
        int status;
        std::string body;
        std::string error;
    };
    const std::string rubbish = "<html>\xff\xfe{\"not\": the-secret-part";
    const Case cases[] = {
        {Call::sign_up, 200, rubbish, "Connection error: the answer is not JSON"},
        {Call::sign_up, 400, "[1, 2]", "Connection error: the answer is not a JSON object"},
        {Call::sign_in, 200, rubbish, "Connection error: the answer is not JSON"},
        {Call::sign_in, 502, rubbish, "Connection error: the answer is not JSON"},
        {Call::sign_in, 200, "[]", "Connection error: the answer is not a JSON object"},
        {Call::sign_in, 200, R"({"refresh_token": "r", "user": {}})",
         "Connection error: the answer carries no access token"},
        {Call::sign_in, 200, R"({"access_token": 12})", "Connection error: the answer carries no access token"},
        {Call::refresh, 200, R"({"access_token": ""})", "Refresh connection error: the answer carries no access token"},
        {Call::refresh, 200, "\"text\"", "Refresh connection error: the answer is not a JSON object"},
        {Call::verify, 200, rubbish, "the answer is not JSON"},
    };
    for (const Case& row : cases) {
        Row world_of_row;
        world_of_row.world.faults.inject(service_of(row.call),
                                         {.kind = Fault::Kind::rubbish, .code = row.status, .output = row.body});
        const AuthResult result = call(world_of_row.auth, row.call);
        EXPECT_FALSE(result.success) << row.body;
        EXPECT_FALSE(result.answered) << row.body;
        EXPECT_EQ(result.error.value_or(""), row.error) << row.body;
    }

    // A refusal that is not JSON is shown, but cleaned of what is not UTF-8, and never with the secret sent.
    Row echo;
    echo.world.faults.inject("signup", {.code = 400, .output = "bad \xff byte"});
    EXPECT_EQ(echo.auth.sign_up("a@b.org", "pw-123456").error, "[HTTP 400] bad \xef\xbf\xbd byte");
    echo.world.faults.inject("token", {.matching = "refresh_token", .code = 400, .output = "echo: some-refresh-token"});
    EXPECT_EQ(echo.auth.refresh_jwt("some-refresh-token").error, "[HTTP 400] Refresh failed");
    // Also as the request's JSON wrote it, escaped, which is what an echo holds.
    echo.world.faults.lift("signup");
    echo.world.faults.inject("signup", {.code = 400, .output = R"(<pre>You sent p\"w\\\u00fc-secret</pre>)"});
    EXPECT_EQ(echo.auth.sign_up("a@b.org", "p\"w\\\xc3\xbc-secret").error, "[HTTP 400] Signup failed");
}

TEST_F(SupabaseClientTest, OddValuesInAGoodAnswerAreLeftOut) {
    world.faults.inject(
        "token", {.kind = Fault::Kind::rubbish, .output = R"({"access_token": "a", "refresh_token": 7, "user": null,
                                                "expires_in": 123456789012345678901234567890})"});
    const AuthResult signed_in = client().sign_in("x@y.org", "pw");
    EXPECT_TRUE(signed_in.success);
    EXPECT_FALSE(signed_in.refresh_token || signed_in.user);
    const AuthResult refreshed = client().refresh_jwt("r");
    EXPECT_TRUE(refreshed.success);
    EXPECT_FALSE(refreshed.expires_in);
}

TEST(SupabaseClient, NoAnswerFailsWithThePrefixOfEachCall) {
    const std::pair<Call, const char*> prefixes[] = {
        {Call::sign_up, "Connection error: "},
        {Call::sign_in, "Connection error: "},
        {Call::refresh, "Refresh connection error: "},
        {Call::sign_out, ""},
        {Call::verify, ""},
        {Call::reset, ""},
    };
    for (const auto& [which, prefix] : prefixes) {
        Row row;
        row.world.faults.inject(service_of(which), {.kind = Fault::Kind::stall});
        const Instant start = row.clock.now();
        const AuthResult stalled = call(row.auth, which);
        EXPECT_EQ(row.clock.now() - start, 10s);
        EXPECT_EQ(stalled.error, std::string{prefix} + "The request timed out");
        row.world.internet.set_online(false);
        const AuthResult offline = call(row.auth, which);
        EXPECT_EQ(offline.error, std::string{prefix} + "Connection refused");
        EXPECT_FALSE(stalled.success || stalled.answered || offline.success || offline.answered);
    }
}

TEST_F(SupabaseClientTest, TheBaseUrlIsTakenAsItIs) {
    SupabaseClient auth{world.internet, clock, "https://project.sandbox.test/", "key"};
    EXPECT_EQ(auth.auth_url, "https://project.sandbox.test//auth/v1");
    auth.reset_password_email("a@b.org");
    EXPECT_EQ(world.internet.history().at(0).url, "https://project.sandbox.test//auth/v1/recover");
    EXPECT_TRUE(client().reset_password_email("a@b.org").success);
}

}  // namespace
}  // namespace zephyn
