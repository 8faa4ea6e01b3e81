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
};

TEST_F(AuthServiceTest, RefusesInTheHostedServicesShape) {
    world.auth.set_access_token_lifetime(1min);
    const std::string expired = sign_in()["access_token"];
    clock.sleep(1min);
    const std::string live = sign_in()["access_token"];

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
}

TEST_F(AuthServiceTest, ASignOutEndsEveryTokenOfThatSession) {
    const Json first = sign_in();
    const Json other = sign_in();
    const std::string refresh = first["refresh_token"];
    EXPECT_EQ(send("POST", "/logout", "", first["access_token"]).status, 204);
    EXPECT_EQ(send("GET", "/user", "", first["access_token"]).status, 403);
    EXPECT_EQ(send("POST", "/token?grant_type=refresh_token", R"({"refresh_token": ")" + refresh + "\"}").status, 400);
    EXPECT_TRUE(world.auth.user_id_for(other["access_token"]));
}

}  // namespace
}  // namespace zephyn
