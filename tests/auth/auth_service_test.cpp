#include "sandbox/backend/auth_service.h"

#include <gmock/gmock.h>

#include "config/settings.h"
#include "support/dates.h"
#include "support/encoding.h"
#include "support/text.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using sandbox::AuthService;

class AuthServiceTest : public SimulationTest {
protected:
    HttpResponse send(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& bearer = {}, const std::string& key = std::string{SUPABASE_PUBLISHABLE_KEY}) {
        HttpRequest request{.method = method, .url = "https://sandbox.test/auth/v1" + path, .body = body};
        request.headers["apikey"] = key;
        if (!bearer.empty()) request.headers["Authorization"] = "Bearer " + bearer;
        return world.internet.send(request);
    }

    Json sign_in() {
        return parse_json(send("POST", "/token?grant_type=password",
                               R"({"email": "demo@zephyn.test", "password": "demo-password"})")
                              .body)
            .value();
    }
    HttpResponse refresh(const std::string& token) {
        return send("POST", "/token?grant_type=refresh_token", write_json(Json{{"refresh_token", token}}));
    }
    static Json body_of(const HttpResponse& response) { return parse_json(response.body).value_or(Json{}); }
    static std::string error_header(const HttpResponse& response) {
        const auto found = response.headers.find("x-sb-error-code");
        return found == response.headers.end() ? "(none)" : found->second;
    }
};

TEST_F(AuthServiceTest, RefusesInTheHostedServicesShape) {
    world.auth.set_access_token_lifetime(1min);
    const std::string expired = sign_in()["access_token"];
    clock.sleep(1min);
    const std::string live = sign_in()["access_token"];
    send("POST", "/signup", R"({"email": "new@example.org", "password": "long enough"})");
    send("POST", "/recover", R"({"email": "demo@zephyn.test"})");
    Fault conflict = sandbox::conflicting(1);
    conflict.matching = "refresh_token";
    conflict.skip = 2;
    world.faults.inject("token", conflict);
    std::string too_long;
    while (too_long.size() < 74) too_long += "é";

    struct Case {
        HttpResponse response;
        int status;
        const char* error_code;
    };
    const Case cases[] = {
        {send("POST", "/token?grant_type=password", R"({"email": "demo@zephyn.test", "password": "x"})"), 400,
         "invalid_credentials"},
        // Not in the form of the service's refresh tokens, and in it but never issued.
        {send("POST", "/token?grant_type=refresh_token", R"({"refresh_token": "never issued"})"), 400,
         "validation_failed"},
        {send("POST", "/token?grant_type=refresh_token", R"({"refresh_token": "abcdefghijkl"})"), 400,
         "refresh_token_not_found"},
        {send("POST", "/token?grant_type=other", "{}"), 400, "unsupported_grant_type"},
        {send("POST", "/signup", "not json"), 400, "bad_json"},
        {send("POST", "/signup", R"({"email": "new@example.org", "password": "short"})"), 422, "weak_password"},
        {send("POST", "/signup", R"({"email": "no address", "password": "long enough"})"), 400, "validation_failed"},
        // The limit is bcrypt's, in bytes: 37 two-byte letters are 74 of them.
        {send("POST", "/signup", write_json(Json{{"email", "b@example.org"}, {"password", too_long}})), 400,
         "validation_failed"},
        {send("POST", "/signup", R"({"email": "b@example.org", "password": ""})"), 400, "validation_failed"},
        {send("POST", "/token?grant_type=password", R"({"email": "new@example.org", "password": "long enough"})"), 400,
         "email_not_confirmed"},
        {send("POST", "/logout?scope=everyone", "", live), 400, "validation_failed"},
        {send("POST", "/recover", R"({"email": "demo@zephyn.test"})"), 429, "over_email_send_rate_limit"},
        {refresh("any"), 409, "conflict"},
        {send("GET", "/user", "", expired), 403, "bad_jwt"},
        {send("GET", "/user", "", "forged"), 403, "bad_jwt"},
        {send("GET", "/user", ""), 401, "no_authorization"},
    };
    for (const Case& row : cases) {
        const Json body = parse_json(row.response.body).value();
        EXPECT_EQ(row.response.status, row.status) << row.response.body;
        EXPECT_EQ(body["code"], row.status) << row.response.body;
        EXPECT_EQ(body["error_code"], row.error_code) << row.response.body;
        EXPECT_TRUE(body["msg"].is_string()) << row.response.body;
        // The conflict is an injected fault's, which sets no header.
        if (std::string{row.error_code} != "conflict") {
            EXPECT_EQ(error_header(row.response), row.error_code) << row.response.body;
        }
    }
    EXPECT_EQ(send("GET", "/user", "", live).status, 200);
    EXPECT_EQ(send("GET", "/user", "", live, "wrong key").status, 401);
    EXPECT_FALSE(world.auth.user_id_for(expired));
    // An address without an account is answered as one with it, and gets no e-mail.
    EXPECT_EQ(send("POST", "/recover", R"({"email": "a@example.org"})").status, 200);

    const Json weak = body_of(send("POST", "/signup", R"({"email": "c@example.org", "password": "short"})"));
    EXPECT_EQ(weak["weak_password"], (Json{{"reasons", Json::array({"length"})}}));
    EXPECT_FALSE(weak.contains("error_description"));
    clock.sleep(1h);  // past the hour's two e-mails
    EXPECT_EQ(send("POST", "/signup", write_json(Json{{"email", "d@example.org"}, {"password", std::string(72, 'x')}}))
                  .status,
              200);
}

TEST_F(AuthServiceTest, ARequestOfApiVersion2024GetsTheCodeAndMessageShape) {
    const auto dated = [&](const std::string& path, const std::string& body) {
        HttpRequest request{.method = "POST", .url = "https://sandbox.test/auth/v1" + path, .body = body};
        request.headers["apikey"] = std::string{SUPABASE_PUBLISHABLE_KEY};
        request.headers["X-Supabase-Api-Version"] = "2024-01-01";
        return world.internet.send(request);
    };
    const HttpResponse wrong =
        dated("/token?grant_type=password", R"({"email": "demo@zephyn.test", "password": "wrong"})");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body, R"({"code": "invalid_credentials", "message": "Invalid login credentials"})");
    EXPECT_EQ(error_header(wrong), "invalid_credentials");
    const HttpResponse weak = dated("/signup", R"({"email": "c@example.org", "password": "short"})");
    EXPECT_EQ(weak.body, R"({"code": "weak_password", "message": "Password should be at least 6 characters.", )"
                         R"("weak_password": {"reasons": ["length"]}})");
    // An answer that is no refusal is the same in every version.
    EXPECT_EQ(body_of(dated("/token?grant_type=password", R"({"email": "demo@zephyn.test", "password": )"
                                                          R"("demo-password"})"))["token_type"],
              "bearer");
}

TEST_F(AuthServiceTest, ASecondSignUpAnswersAsAFirstDoesAndTellsNothingOfTheAccount) {
    const auto signup = [&](const char* email) {
        return send("POST", "/signup",
                    write_json(Json{{"email", email}, {"password", "long enough"}, {"data", {{"name", "Other"}}}}));
    };
    const Json first = body_of(signup("late@example.org"));
    ASSERT_EQ(world.auth.mails().size(), 1);

    // Confirmed: a stand-in with a new random id and no identity, and no e-mail.
    const HttpResponse confirmed = signup("DEMO@zephyn.test");
    EXPECT_EQ(confirmed.status, 200);
    const Json stand_in = body_of(confirmed);
    EXPECT_NE(stand_in["id"], AuthService::DEMO_USER_ID);
    EXPECT_EQ(stand_in["id"].get<std::string>().size(), 36);
    EXPECT_NE(stand_in["id"], body_of(signup("demo@zephyn.test"))["id"]);
    EXPECT_EQ(stand_in["identities"], Json::array());
    EXPECT_EQ(stand_in["user_metadata"], (Json{{"name", "Other"}}));
    EXPECT_FALSE(stand_in.contains("email_confirmed_at"));
    EXPECT_EQ(world.auth.mails().size(), 1);

    // Not confirmed: within a minute of the last mail, refused with the seconds left; after it, the user again and
    // the confirmation once more.
    clock.sleep(20s);
    const HttpResponse too_soon = signup("late@example.org");
    EXPECT_EQ(too_soon.status, 429);
    EXPECT_EQ(body_of(too_soon)["msg"], "For security purposes, you can only request this after 40 seconds.");
    EXPECT_EQ(error_header(too_soon), "over_email_send_rate_limit");
    clock.sleep(40s);
    const HttpResponse again = signup("late@example.org");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(body_of(again)["id"], first["id"]);
    EXPECT_EQ(body_of(again)["identities"].size(), 1);
    const std::vector<std::string> sent_to = [&] {
        std::vector<std::string> to;
        for (const sandbox::AuthMail& mail : world.auth.mails()) to.push_back(mail.to + " " + mail.kind);
        return to;
    }();
    EXPECT_EQ(sent_to, (std::vector<std::string>{"late@example.org confirmation", "late@example.org confirmation"}));
}

TEST_F(AuthServiceTest, ItsOwnRateLimitsHoldAtTheHostedNumbers) {
    const auto sign_in_as = [&](const char* email) {
        return send("POST", "/token?grant_type=password",
                    write_json(Json{{"email", email}, {"password", "demo-password"}}));
    };
    // A burst of 30 password sign-ins per address, wrong ones too, then 150 per 5 minutes: one each 2 s.
    for (int i = 0; i < 30; ++i)
        ASSERT_NE(sign_in_as(i % 2 == 0 ? "demo@zephyn.test" : "DEMO@zephyn.test").status, 429);
    const HttpResponse throttled = sign_in_as("demo@zephyn.test");
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(body_of(throttled)["error_code"], "over_request_rate_limit");
    EXPECT_EQ(error_header(throttled), "over_request_rate_limit");
    EXPECT_EQ(sign_in_as("other@example.org").status, 400);
    clock.sleep(2s);
    EXPECT_EQ(sign_in_as("demo@zephyn.test").status, 200);
    EXPECT_EQ(sign_in_as("demo@zephyn.test").status, 429);

    // Two e-mails an hour for sign-ups and recoveries together; a sign-up refused so makes no account.
    const auto signup = [&](const char* email) {
        return send("POST", "/signup", write_json(Json{{"email", email}, {"password", "long enough"}}));
    };
    EXPECT_EQ(signup("one@example.org").status, 200);
    EXPECT_EQ(send("POST", "/recover", R"({"email": "demo@zephyn.test"})").status, 200);
    const HttpResponse third = signup("two@example.org");
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(body_of(third)["error_code"], "over_email_send_rate_limit");
    EXPECT_EQ(body_of(third)["msg"], "email rate limit exceeded");
    EXPECT_EQ(world.auth.mails().size(), 2);
    clock.sleep(1h);
    EXPECT_EQ(
        send("POST", "/token?grant_type=password", R"({"email": "two@example.org", "password": "long enough"})").status,
        400);
    EXPECT_EQ(body_of(send("POST", "/token?grant_type=password",
                           R"({"email": "two@example.org", "password": "long enough"})"))["error_code"],
              "invalid_credentials");
    EXPECT_EQ(signup("two@example.org").status, 200);

    // A test world may set them lower.
    world.auth.set_rate_limits({.sign_in_burst = 2, .sign_in_refill = 1, .sign_in_window = 1h, .emails_per_hour = 0});
    EXPECT_EQ(sign_in_as("demo@zephyn.test").status, 200);
    EXPECT_EQ(sign_in_as("demo@zephyn.test").status, 200);
    EXPECT_EQ(sign_in_as("demo@zephyn.test").status, 429);
    EXPECT_EQ(signup("three@example.org").status, 429);
}

TEST_F(AuthServiceTest, UserRecordsAndAccessTokensCarryWhatTheServicesDo) {
    const Json unconfirmed =
        body_of(send("POST", "/signup", R"({"email": "new@example.org", "password": "long enough"})"));
    const Json answer = sign_in();
    const Json& user = answer["user"];
    for (const char* name :
         {"id", "aud", "role", "email", "email_confirmed_at", "phone", "confirmed_at", "last_sign_in_at",
          "app_metadata", "user_metadata", "identities", "created_at", "updated_at", "is_anonymous"}) {
        EXPECT_TRUE(user.contains(name)) << name;
    }
    EXPECT_EQ(user["phone"], "");
    EXPECT_EQ(user["is_anonymous"], false);
    EXPECT_EQ(user["identities"].at(0)["provider"], "email");
    EXPECT_EQ(user["identities"].at(0)["identity_data"]["sub"], AuthService::DEMO_USER_ID);
    EXPECT_TRUE(parse_iso_time(user["created_at"].get<std::string>(), Zone::utc));
    EXPECT_THAT(user["created_at"].get<std::string>(), testing::EndsWith("Z"));
    EXPECT_TRUE(unconfirmed.contains("confirmation_sent_at"));
    EXPECT_FALSE(unconfirmed.contains("email_confirmed_at"));

    // A JWT: three base64url parts, whose claims name the user, the session and the expiry.
    const std::vector<std::string> parts = split(answer["access_token"].get<std::string>(), ".");
    ASSERT_EQ(parts.size(), 3);
    const Json header =
        parse_json(from_base64(parts[0] + std::string((4 - parts[0].size() % 4) % 4, '='), Base64::url_safe).value())
            .value();
    EXPECT_EQ(header["alg"], "HS256");
    const Json claims =
        parse_json(from_base64(parts[1] + std::string((4 - parts[1].size() % 4) % 4, '='), Base64::url_safe).value())
            .value();
    EXPECT_EQ(claims["sub"], AuthService::DEMO_USER_ID);
    EXPECT_EQ(claims["email"], AuthService::DEMO_EMAIL);
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_EQ(claims["aud"], "authenticated");
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    EXPECT_TRUE(claims["session_id"].is_string());
    EXPECT_EQ(claims["exp"], answer["expires_at"]);
}

TEST_F(AuthServiceTest, AnAccountSignsInOnceItsAddressIsConfirmed) {
    const std::string signup = R"({"email": "New@Example.org", "password": "long enough"})";
    ASSERT_EQ(send("POST", "/signup", signup).status, 200);
    const auto sign_in_new = [&](const char* password) {
        return send("POST", "/token?grant_type=password",
                    write_json(Json{{"email", "new@example.org"}, {"password", password}}));
    };
    EXPECT_EQ(body_of(sign_in_new("wrong"))["error_code"], "invalid_credentials");
    EXPECT_EQ(sign_in_new("long enough").body,
              R"({"code": 400, "error_code": "email_not_confirmed", "msg": "Email not confirmed"})");
    world.auth.confirm_email("new@example.org");
    EXPECT_EQ(sign_in_new("long enough").status, 200);
}

TEST_F(AuthServiceTest, TheTokenJustReplacedGivesTheCurrentOneAnOlderOneRevokesTheSession) {
    const Json first = sign_in();
    const Json other = sign_in();
    const Json second = body_of(refresh(first["refresh_token"]));
    ASSERT_TRUE(second.contains("refresh_token"));

    // Its answer was lost: the same token again gives the current refresh token and a new access token.
    const Json again = body_of(refresh(first["refresh_token"]));
    EXPECT_EQ(again["refresh_token"], second["refresh_token"]);
    EXPECT_NE(again["access_token"], second["access_token"]);
    EXPECT_TRUE(world.auth.user_id_for(again["access_token"]));

    const Json third = body_of(refresh(second["refresh_token"]));
    ASSERT_TRUE(third.contains("refresh_token"));
    EXPECT_EQ(body_of(refresh(first["refresh_token"]))["error_code"], "refresh_token_already_used");
    // Two generations old: the whole session's refresh tokens are revoked, the newest too; another session is not.
    EXPECT_EQ(body_of(refresh(third["refresh_token"]))["error_code"], "refresh_token_already_used");
    EXPECT_EQ(body_of(refresh(second["refresh_token"]))["error_code"], "refresh_token_already_used");
    EXPECT_EQ(refresh(other["refresh_token"]).status, 200);
}

TEST_F(AuthServiceTest, ASignOutEndsEveryTokenOfThatSession) {
    const Json first = sign_in();
    const Json other = sign_in();
    const std::string refresh = first["refresh_token"];
    EXPECT_EQ(send("POST", "/logout?scope=local", "", first["access_token"]).status, 204);
    EXPECT_EQ(send("GET", "/user", "", first["access_token"]).status, 403);
    EXPECT_EQ(send("POST", "/token?grant_type=refresh_token", R"({"refresh_token": ")" + refresh + "\"}").status, 400);
    EXPECT_TRUE(world.auth.user_id_for(other["access_token"]));
}

TEST_F(AuthServiceTest, ASignOutEndsEverySessionOfTheUserUnlessItsScopeSaysOtherwise) {
    world.auth.add_account("other@example.org", "other-password");
    const Json someone_else = body_of(
        send("POST", "/token?grant_type=password", R"({"email": "other@example.org", "password": "other-password"})"));
    for (const char* scope : {"", "?scope=global", "?scope=others"}) {
        SCOPED_TRACE(scope);
        const Json mine = sign_in();
        const Json elsewhere = sign_in();
        EXPECT_EQ(send("POST", std::string{"/logout"} + scope, "", mine["access_token"]).status, 204);
        const bool others = std::string{scope} == "?scope=others";
        EXPECT_EQ(world.auth.user_id_for(mine["access_token"]).has_value(), others);
        EXPECT_FALSE(world.auth.user_id_for(elsewhere["access_token"]));
        EXPECT_TRUE(world.auth.user_id_for(someone_else["access_token"]));
    }
}

}  // namespace
}  // namespace zephyn
