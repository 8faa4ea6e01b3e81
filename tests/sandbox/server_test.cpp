// The sandbox's server, as the built executable meets it: real HTTP on loopback.
#include <QTcpServer>

#include <gmock/gmock.h>

#include "platform/environment.h"
#include "sandbox/backend/auth_service.h"
#include "support/files.h"
#include "support/http.h"
#include "support/json.h"
#include "support/process.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {
namespace {

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class SandboxServer : public testing::Test {
protected:
    SandboxServer() {
        const fs::path self = platform::executable_path();
        const fs::path program = (self.parent_path() / "zephyn-sandbox").replace_extension(self.extension());
        _server = get_process_runner().spawn({path_text(program), std::to_string(_port), path_text(_world.path)}, {});
    }

    ~SandboxServer() override { _server->kill(); }

    /// Asks until the server listens.
    HttpResponse post(const std::string& path, const std::string& body, const std::string& token = {}) {
        HttpRequest request{.method = "POST", .url = fmt::format("http://127.0.0.1:{}{}", _port, path), .body = body};
        request.headers = {{"apikey", "sb_publishable_sandbox_0123456789abcdefghijklm"},
                           {"Content-Type", "application/json"}};
        if (!token.empty()) request.headers["Authorization"] = "Bearer " + token;
        for (int attempt = 0;; ++attempt) {
            try {
                return get_http_client().send(request);
            } catch (const HttpError&) {
                if (attempt == 100) throw;
                std::this_thread::sleep_for(100ms);
            }
        }
    }

private:
    const quint16 _port = free_port();
    const TempFolder _world;
    std::shared_ptr<ChildProcess> _server;
};

TEST_F(SandboxServer, ServesTheDemoAccountAndItsCountries) {
    const std::string credentials =
        write_json({{"email", sandbox::AuthService::DEMO_EMAIL}, {"password", sandbox::AuthService::DEMO_PASSWORD}});
    const HttpResponse signed_in = post("/auth/v1/token?grant_type=password", credentials);
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    const std::string token = text_of(member(parse_json(signed_in.body).value(), "access_token")).value();

    const HttpResponse countries = post("/functions/v1/list_countries", "{}", token);
    EXPECT_EQ(countries.status, 200);
    EXPECT_FALSE(member(parse_json(countries.body).value(), "countries").empty()) << countries.body;

    EXPECT_EQ(post("/functions/v1/list_countries", "{}", "not-a-token").status, 401);
}

}  // namespace
}  // namespace zephyn
