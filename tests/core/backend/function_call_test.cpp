#include "core/backend/function_call.h"

#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;
using Style = FunctionCall::Style;

constexpr Logger logger{"test.backend"};

TEST(FunctionCall, PostsJsonWithTheKeyAndTheTokenToTheFunctionsUrl) {
    struct Row {
        std::string base;
        std::optional<std::string> token;
    };
    for (const Row& row : {Row{"http://backend.test", "token-ana"}, Row{"http://backend.test/", std::nullopt},
                           Row{"http://backend.test//", ""}}) {
        BackendWorld world;
        world.token.set(row.token);
        BackendAccess access = world.access();
        access.supabase_url = row.base;
        Json body = Json::object();
        body["z"] = 1;
        body["a"] = "é";

        FunctionCall{world.world.internet, access, logger, Style::slots}.post("list_countries", body, 10s);

        const HttpRequest sent = world.sent("list_countries").at(0);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, "http://backend.test/functions/v1/list_countries");
        EXPECT_EQ(sent.timeout, 10s);
        EXPECT_EQ(parse_json(sent.body), body);
        EXPECT_THAT(sent.body, HasSubstr(R"("z": 1, "a")"));
        std::map<std::string, std::string> headers{{"apikey", std::string{SUPABASE_PUBLISHABLE_KEY}},
                                                   {"Content-Type", "application/json"}};
        if (row.token == "token-ana") headers["Authorization"] = "Bearer token-ana";
        EXPECT_EQ(sent.headers, headers) << row.base;
    }
}

TEST(FunctionCall, A401IsRepeatedOnceOnlyAfterARefreshThatWorked) {
    enum class Refresh { none, fails, throws, works };
    struct Row {
        Style style;
        Refresh refresh;
        int refusals;
        int requests;
        int status;
        std::vector<std::string> logged;
        std::vector<std::string> not_logged;
    };
    const std::string info = "INFO    | test.backend | list_countries: HTTP 401 — attempting JWT refresh + retry";
    const std::string still = "WARNING | test.backend | list_countries: still 401 after refresh";
    const std::vector<Row> rows{
        {Style::slots, Refresh::none, 1, 1, 401, {}, {"401"}},
        {Style::slots, Refresh::fails, 1, 1, 401, {info}, {still}},
        {Style::slots,
         Refresh::throws,
         1,
         1,
         401,
         {info, "WARNING | test.backend | refresh_jwt callback raised: nope"}},
        {Style::slots, Refresh::works, 1, 2, 200, {info}, {still}},
        {Style::slots, Refresh::works, 2, 2, 401, {info, still}},
        {Style::requests, Refresh::throws, 1, 1, 401, {info, "ERROR   | test.backend | refresh_jwt callback raised\n"}},
        {Style::requests, Refresh::works, 2, 2, 401, {info}, {still}},
    };
    for (const Row& row : rows) {
        BackendWorld world;
        int refreshes = 0;
        std::function<bool()> refresh;
        if (row.refresh != Refresh::none) {
            refresh = [&] {
                ++refreshes;
                if (row.refresh == Refresh::throws) throw std::runtime_error{"nope"};
                world.token.set("token-ana-2");
                return row.refresh == Refresh::works;
            };
        }
        world.answer("list_countries", 401, R"({"error":"expired"})", row.refusals);

        const FunctionCall call{world.world.internet, world.access(refresh), logger, row.style};
        EXPECT_EQ(call.post("list_countries", Json::object(), 10s).status, row.status);

        const auto sent = world.sent("list_countries");
        ASSERT_EQ(sent.size(), row.requests);
        EXPECT_EQ(refreshes, row.refresh == Refresh::none ? 0 : 1);
        if (row.requests == 2) {
            EXPECT_EQ(sent[1].headers.at("Authorization"), "Bearer token-ana-2");
        }
        for (const auto& line : row.logged) EXPECT_THAT(world.log.text(), HasSubstr(line));
        for (const auto& line : row.not_logged) EXPECT_THAT(world.log.text(), Not(HasSubstr(line)));
    }
}

TEST(FunctionCall, OtherRefusalsAndTransportFailuresAreNotRepeated) {
    for (const int status : {403, 429, 500}) {
        BackendWorld world;
        int refreshes = 0;
        world.answer("heartbeat", status, "");
        const FunctionCall call{world.world.internet, world.access([&] { return ++refreshes > 0; }), logger,
                                Style::slots};
        EXPECT_EQ(call.post("heartbeat", Json::object(), 5s).status, status);
        EXPECT_EQ(world.sent("heartbeat").size(), 1);
        EXPECT_EQ(refreshes, 0);
    }
    BackendWorld world;
    int refreshes = 0;
    world.world.faults.inject("heartbeat", {.kind = Fault::Kind::absent});
    const FunctionCall call{world.world.internet, world.access([&] { return ++refreshes > 0; }), logger, Style::slots};
    EXPECT_THROW(call.post("heartbeat", Json::object(), 5s), HttpError);
    EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace zephyn
