// The sandbox's server, as the built executable meets it: real HTTP on loopback, and the machine's tools as real
// child processes through the relay.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "config/processes.h"
#include "config/settings.h"
#include "platform/environment.h"
#include "sandbox/backend/auth_service.h"
#include "support/encoding.h"
#include "support/files.h"
#include "support/http.h"
#include "support/json.h"
#include "support/process.h"
#include "support/text.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

using testing::StartsWith;

class SandboxServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_server.listening()); }

    HttpResponse post(const std::string& path, const std::string& body, const std::string& token = {}) {
        HttpRequest request{.method = "POST", .url = _server.url(path), .body = body};
        request.headers = {{"apikey", "sb_publishable_sandbox_0123456789abcdefghijklm"},
                           {"Content-Type", "application/json"}};
        if (!token.empty()) request.headers["Authorization"] = "Bearer " + token;
        return get_http_client().send(request);
    }

    std::string relayed(const std::string& tool) const { return _server.relayed(tool); }

    static ProcessResult run(const Arguments& command) { return get_process_runner().run(command, 30s); }

private:
    const SandboxServerProcess _server;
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

    // A refusal's code crosses the wire in its header, read back under a lower-case name.
    const HttpResponse refused = post("/auth/v1/token?grant_type=password",
                                      write_json({{"email", sandbox::AuthService::DEMO_EMAIL}, {"password", "wrong"}}));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.headers.count("x-sb-error-code") == 1 ? refused.headers.at("x-sb-error-code") : "(none)",
              "invalid_credentials");
    EXPECT_EQ(refused.headers.at("content-type"), "application/json");
}

TEST_F(SandboxServer, RelaysArgumentsOutputAndExitCodeOfTheMachinesTools) {
    const std::string script = to_base64(to_utf16le("Write-Output 'relayed'; exit 3"));
    const std::string missing_script = "missing folder/Grüße.ps1";
    const struct {
        Arguments command;
        int exit_code;
        std::string out;
        testing::Matcher<std::string> err;
    } cases[] = {
        {{relayed("powershell"), "-NoProfile", "-EncodedCommand", script}, 3, "relayed\n", StartsWith("#< CLIXML\n")},
        {{relayed("powershell"), "-NoProfile", "-File", missing_script},
         64,
         "",
         "The argument '" + missing_script + "' to the -File parameter does not exist.\n"},
        {{relayed("sc"), "query"},
         1,
         "DESCRIPTION:\n        SC is a command line program used for communicating with the Service Control "
         "Manager.\n",
         ""},
    };
    for (const auto& expected : cases) {
        const ProcessResult result = run(expected.command);
        ASSERT_TRUE(result.exited()) << expected.command[0] << ": " << result.failure;
        EXPECT_EQ(result.exit_code, expected.exit_code) << expected.command.back() << "\n" << result.err;
        EXPECT_EQ(console_text(result.out), expected.out);
        EXPECT_THAT(console_text(result.err), expected.err);
    }
}

TEST_F(SandboxServer, RelaysStandardInputUntilItEnds) {
    run({relayed("sc")});  // Waits for the server.
    const auto shell =
        get_process_runner().spawn({relayed("powershell"), "-NoProfile", "-Command", "-"}, {.piped = true});
    ASSERT_TRUE(shell->write("Write-Output ('in' + 'put')\n"));
    const ChildProcess::Line line = shell->read_line(30s, {});
    ASSERT_EQ(line.status, ChildProcess::Line::Status::read);
    EXPECT_EQ(trim(console_text(line.bytes)), "input");
    ASSERT_TRUE(shell->write("exit 5\n"));
    ASSERT_TRUE(shell->wait(30s));
    EXPECT_EQ(shell->exit_code(), 5);
}

TEST_F(SandboxServer, ARelayedToolTheMachineLacksIsNotFound) {
    const ProcessResult result = run({relayed("cmd"), "/c", "ver"});
    ASSERT_TRUE(result.exited()) << result.failure;
    EXPECT_EQ(result.exit_code, 127);
    EXPECT_FALSE(result.err.empty());
}

TEST_F(SandboxServer, RelayedCurlFetchesFromTheWorldsInternet) {
    const ProcessResult result = run({relayed("curl"), "-s", "--max-time", "6", std::string{GEOIP_URL} + "/json/"});
    ASSERT_TRUE(result.exited()) << result.failure;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, testing::HasSubstr(R"("country_code": "BR")"));
}

}  // namespace
}  // namespace zephyn
