// The sandbox's backend is as strict as a real one, so a client that passes here has kept the contract.
#include "sandbox/backend/functions_service.h"

#include "support/encoding.h"
#include "support/text.h"
#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::IsEmpty;

TEST(FunctionsService, RefusesCallsThatBreakTheContract) {
    BackendWorld world;
    const HttpRequest good{.method = "POST",
                           .url = "http://backend.test/functions/v1/list_countries",
                           .headers = {{"apikey", std::string{SUPABASE_PUBLISHABLE_KEY}},
                                       {"Content-Type", "application/json"},
                                       {"Authorization", "Bearer token-ana"}},
                           .body = "{}"};
    EXPECT_EQ(world.world.internet.send(good).status, 200);
    struct Row {
        std::string name;
        std::function<void(HttpRequest&)> change;
        int status;
    };
    const std::vector<Row> rows{
        {"GET", [](HttpRequest& r) { r.method = "GET"; }, 405},
        {"no key", [](HttpRequest& r) { r.headers.erase("apikey"); }, 401},
        {"no token", [](HttpRequest& r) { r.headers.erase("Authorization"); }, 401},
        {"unknown token", [](HttpRequest& r) { r.headers["Authorization"] = "Bearer forged"; }, 401},
        {"form body", [](HttpRequest& r) { r.headers["Content-Type"] = "text/plain"; }, 415},
        {"array body", [](HttpRequest& r) { r.body = "[]"; }, 400},
        {"unknown function", [](HttpRequest& r) { r.url = "http://backend.test/functions/v1/allocate_all"; }, 404},
        {"slot id as text",
         [](HttpRequest& r) {
             r.url = "http://backend.test/functions/v1/heartbeat";
             r.body = R"({"slot_id": "101"})";
         },
         400},
        {"negative usage",
         [](HttpRequest& r) {
             r.url = "http://backend.test/functions/v1/usage_report";
             r.body = R"({"bytes_delta": -1})";
         },
         400},
    };
    for (const Row& row : rows) {
        HttpRequest request = good;
        row.change(request);
        EXPECT_EQ(world.world.internet.send(request).status, row.status) << row.name;
    }
}

TEST(FunctionsService, ASlotWithoutHeartbeatsGoesBackToThePool) {
    BackendWorld world;
    HttpRequest allocate{
        .method = "POST",
        .url = "http://backend.test/functions/v1/allocate",
        .headers = {{"apikey", std::string{SUPABASE_PUBLISHABLE_KEY}},
                    {"Content-Type", "application/json"},
                    {"Authorization", "Bearer token-bia"}},
        .body = R"({"country": "US", "app_version": "0.2.11", "device_id": "d", "os_brand": "linux"})"};
    const auto granted = world.world.internet.send(allocate);
    ASSERT_EQ(granted.status, 200);
    const Json slot = parse_json(granted.body).value();
    // Written out, since the regular expressions of GoogleTest on Windows know no brackets or counts.
    const auto lines = split_lines(slot["conf_text"].get<std::string>());
    ASSERT_EQ(lines.size(), 10);
    const auto key = [](const std::string& line, const std::string& name) {
        EXPECT_THAT(line, testing::StartsWith(name + " = "));
        return from_base64(line.substr(name.size() + 3)).value_or("").size();
    };
    EXPECT_EQ(lines[0], "[Interface]");
    EXPECT_EQ(key(lines[1], "PrivateKey"), 32);
    EXPECT_EQ(lines[2], "Address = 127.66.2.2/24");
    EXPECT_EQ(lines[3], "DNS = 127.66.2.1");
    EXPECT_EQ(lines[5], "[Peer]");
    EXPECT_EQ(key(lines[6], "PublicKey"), 32);
    EXPECT_EQ(lines[7], "Endpoint = 127.1.0.2:51820");
    EXPECT_EQ(lines[8], "AllowedIPs = 0.0.0.0/0, ::/0");
    EXPECT_EQ(lines[9], "PersistentKeepalive = 25");
    EXPECT_EQ(world.world.internet.send(allocate).status, 503);

    world.pass(sandbox::SlotPool::SLOT_TTL);
    EXPECT_THAT(world.backend.held_by("bia"), IsEmpty());
    EXPECT_EQ(world.world.internet.send(allocate).status, 200);
}

TEST(FunctionsService, ComparesVersionsByTheirNumbers) {
    EXPECT_TRUE(sandbox::version_below("0.2.11", "0.10"));
    EXPECT_TRUE(sandbox::version_below("0.2", "0.2.1"));
    EXPECT_FALSE(sandbox::version_below("0.2.11", "0.2.9"));
    EXPECT_FALSE(sandbox::version_below("0.2.11", "0.2.11"));
    EXPECT_FALSE(sandbox::version_below("", "1.0"));
    EXPECT_FALSE(sandbox::version_below("1.0", ""));
}

}  // namespace
}  // namespace zephyn
