#include "sandbox/backend/auth_service.h"

#include "config/settings.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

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
};

TEST_F(AuthServiceTest, RefusesInTheHostedServicesShape) {
    world.auth.set_access_token_lifetime(1min);
    const std::string expired = sign_in()["access_token"];
    clock.sleep(1min);
    const std::string live = sign_in()["access_token"];
    send("POST", "/signup", R"({"email": "new@example.org", "password": "long enough"})");
    world.faults.inject("recover", sandbox::throttled(1));
    Fault conflict = sandbox::conflicting(1);
    conflict.matching = "refresh_token";
    conflict.skip = 1;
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
        {send("POST", "/token?grant_type=refresh_token", R"({"refresh_token": "never issued"})"), 400,
         "refresh_token_not_found"},
        {send("POST", "/token?grant_type=other", "{}"), 400, "unsupported_grant_type"},
        {send("POST", "/signup", "not json"), 400, "bad_json"},
        {send("POST", "/signup", R"({"email": "demo@zephyn.test", "password": "long enough"})"), 422,
         "user_already_exists"},
        {send("POST", "/signup", R"({"email": "new@example.org", "password": "short"})"), 422, "weak_password"},
        {send("POST", "/signup", R"({"email": "no address", "password": "long enough"})"), 400, "validation_failed"},
        // The limit is bcrypt's, in bytes: 37 two-byte letters are 74 of them.
        {send("POST", "/signup", write_json(Json{{"email", "b@example.org"}, {"password", too_long}})), 400,
         "validation_failed"},
        {send("POST", "/signup", R"({"email": "b@example.org", "password": ""})"), 400, "validation_failed"},
        {send("POST", "/token?grant_type=password", R"({"email": "new@example.org", "password": "long enough"})"), 400,
         "email_not_confirmed"},
        {send("POST", "/logout?scope=everyone", "", live), 400, "validation_failed"},
        {send("POST", "/recover", R"({"email": "a@example.org"})"), 429, "over_request_rate_limit"},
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
    }
    EXPECT_EQ(send("GET", "/user", "", live).status, 200);
    EXPECT_EQ(send("GET", "/user", "", live, "wrong key").status, 401);
    EXPECT_FALSE(world.auth.user_id_for(expired));
    EXPECT_EQ(send("POST", "/recover", R"({"email": "a@example.org"})").status, 200);

    const Json weak = body_of(send("POST", "/signup", R"({"email": "c@example.org", "password": "short"})"));
    EXPECT_EQ(weak["weak_password"], (Json{{"reasons", Json::array({"length"})}}));
    EXPECT_FALSE(weak.contains("error_description"));
    EXPECT_EQ(send("POST", "/signup", write_json(Json{{"email", "d@example.org"}, {"password", std::string(72, 'x')}}))
                  .status,
              200);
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
