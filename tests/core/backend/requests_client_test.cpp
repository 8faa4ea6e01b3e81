#include "core/backend/requests_client.h"

#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;

struct Requests : BackendWorld {
    RequestsClient requests{world.internet, device, access()};
};

TEST(RequestsClient, SendsTheTextsNormalised) {
    struct Row {
        std::string country;
        std::optional<std::string> comment;
        std::string body;
    };
    const std::string name(100, 'n');
    const std::string accents(100, 'x');
    const std::vector<Row> rows{
        {" br ", std::nullopt, R"({"country_code": "BR", "comment": null})"},
        {"bra", "  please  ", R"({"country_code": "BRA", "comment": "please"})"},
        {" Brasil", "   ", R"({"country_code": "Brasil", "comment": null})"},
        {"", "", R"({"country_code": "", "comment": null})"},
        {name, std::string(600, 'c'),
         R"({"country_code": ")" + name.substr(0, 80) + R"(", "comment": ")" + std::string(500, 'c') + R"("})"},
        {"ção", std::nullopt, R"({"country_code": "\u00c7\u00c3O", "comment": null})"},
    };
    for (const Row& row : rows) {
        Requests world;
        world.answer("request_country", 200, R"({"id": 5})");
        EXPECT_EQ(world.requests.request_country(row.country, row.comment), 5);
        EXPECT_EQ(world.sent("request_country").at(0).body, row.body);
        EXPECT_EQ(world.sent("request_country").at(0).timeout, 6s);
    }
    EXPECT_EQ(normalized_country(std::string(40, 'a') + "éééééééééééééééééééééééééééééééééééééééééééééééé"),
              std::string(40, 'a') + "éééééééééééééééééééééééééééééééééééééééé");
}

TEST(RequestsClient, FilesRequestsWithTheSandbox) {
    Requests world;
    const auto country_request = world.requests.request_country("jp", "Tokyo, please");
    const auto ip_request = world.requests.request_private_ip("pt", std::nullopt, " Residential ");
    ASSERT_TRUE(country_request && ip_request);
    EXPECT_NE(*country_request, *ip_request);
    EXPECT_EQ(world.sent("request_private_ip").at(0).body,
              R"({"sku": "residential", "country_code": "PT", "comment": null})");

    const auto rows = world.requests.list_private_ips();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0), (PrivateIpRecord{.id = ip_request,
                                            .kind = "request",
                                            .status = "pending",
                                            .country = "PT",
                                            .ip_type = "residential",
                                            .sku = "residential",
                                            .has_conf = false}));
    EXPECT_EQ(world.backend.requests().size(), 2);
    EXPECT_TRUE(world.requests.request_unblock());
    EXPECT_EQ(
        world.body_sent("request_unblock"),
        Json::parse(R"({"device_id": "e623c40c72956726bf52d435834ebe3f", "os_brand": "windows", "app_version": ")" +
                    short_version(APP_VERSION) + "\"}"));
}

TEST(RequestsClient, ARefusedSkuOrCountryIsThrown) {
    Requests world;
    for (const std::string blank : {"", "  "}) {
        EXPECT_EQ(world.requests.request_private_ip("BR", std::nullopt, blank).value_or(0) > 0, true);
        EXPECT_EQ(world.body_sent("request_private_ip")["sku"], "solo") << "'" << blank << "'";
    }
    try {
        world.requests.request_private_ip("BR", std::nullopt, " Gold ");
        ADD_FAILURE() << "filed";
    } catch (const InvalidSku& error) {
        EXPECT_STREQ(error.what(), "SKU ' Gold ' was rejected by the server.");
    }
    try {
        world.requests.request_private_ip(" B ", std::nullopt);
        ADD_FAILURE() << "filed";
    } catch (const InvalidCountryCode& error) {
        EXPECT_STREQ(error.what(), "Country code ' B ' was rejected by the server.");
    }
    for (const std::string reason : {R"({"error": "invalid_country_code"})", "not json", R"({"error": null})",
                                     R"({"error": "SKU"})", R"(["sku"])"}) {
        world.answer("request_private_ip", 400, reason);
        EXPECT_THROW(world.requests.request_private_ip("BR"), InvalidCountryCode) << reason;
    }
    world.answer("request_private_ip", 400, R"({"error": {"field": "sku"}})");
    EXPECT_THROW(world.requests.request_private_ip("BR"), InvalidSku);
    world.answer("request_country", 400, R"({"error": "invalid_sku"})");
    EXPECT_THROW(world.requests.request_country("BR"), InvalidCountryCode);
}

TEST(RequestsClient, OtherFailuresComeBackAsNothingWithALogLine) {
    struct Row {
        int status;  // 0: no connection
        std::string body;
        std::string logged;
    };
    const std::vector<Row> rows{
        {200, R"({"id": "17"})", ""},
        {200, R"({"other": 1})", ""},
        {200, R"({"id": 1e300})", ""},
        {200, "\xff", ""},
        {201, R"({"id": 1})", "WARNING | core.requests_client | request_country HTTP 201: {\"id\": 1}"},
        {500, std::string(400, 'e'), "request_country HTTP 500: " + std::string(300, 'e') + "\n"},
        {500, "PrivateKey = aGVsbG8=\nWARNING | forged",
         "request_country HTTP 500: PrivateKey = [removed]\\nWARNING | forged\n"},
        {0, "", "ERROR   | core.requests_client | request_country request failed\n"},
    };
    for (const Row& row : rows) {
        Requests world;
        if (row.status) {
            world.answer("request_country", row.status, row.body);
        } else {
            world.world.faults.inject("request_country", {.kind = Fault::Kind::absent});
        }
        const auto id = world.requests.request_country("BR");
        EXPECT_EQ(id, row.body == R"({"id": "17"})" ? std::optional<std::int64_t>{17} : std::nullopt) << row.body;
        if (row.logged.empty()) {
            EXPECT_THAT(world.log.text(), Not(HasSubstr("core.requests_client")));
        } else {
            EXPECT_THAT(world.log.text(), HasSubstr(row.logged));
        }
    }
}

TEST(RequestsClient, ListsPrivateIpsAndFetchesTheirConfigurations) {
    Requests world;
    const auto id = world.backend.add_private_ip("ana", "DE");
    world.backend.add_private_ip("bia", "DE");
    const auto rows = world.requests.list_private_ips();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0).id, id);
    EXPECT_EQ(rows->at(0).kind, "ip");
    EXPECT_EQ(rows->at(0).has_conf, true);
    EXPECT_THAT(rows->at(0).endpoint_ip.value_or(""), testing::StartsWith("127."));

    const auto conf = world.requests.get_private_ip_conf(id);
    ASSERT_TRUE(conf);
    EXPECT_THAT(*conf, HasSubstr("PrivateKey = "));
    EXPECT_THAT(*conf, HasSubstr("Endpoint = " + *rows->at(0).endpoint_ip + ":51820"));
    EXPECT_EQ(world.body_sent("get_private_ip_conf"), Json::parse(R"({"id": )" + std::to_string(id) + "}"));
    EXPECT_EQ(world.requests.get_private_ip_conf(id + 1), std::nullopt);
    EXPECT_THAT(world.log.text(), HasSubstr("get_private_ip_conf HTTP 404: "));
    EXPECT_THAT(world.log.text(), Not(HasSubstr("PrivateKey")));

    for (const std::string body :
         {R"({"conf_text": ""})", R"({"conf_text": null})", "{}", "[]", R"({"conf_text": 7})"}) {
        world.answer("get_private_ip_conf", 200, body);
        EXPECT_EQ(world.requests.get_private_ip_conf(id), std::nullopt) << body;
    }
    struct Row {
        std::string body;
        std::optional<std::size_t> rows;
    };
    for (const Row& row :
         {Row{"[]", 0}, Row{R"([{"id": 1}, 2])", 1}, Row{R"({"private_ips": [{}]})", 1}, Row{R"({"other": 1})", 0},
          Row{R"({"private_ips": null})", 0}, Row{R"("text")", 0}, Row{"not json", std::nullopt}}) {
        world.answer("list_private_ips", 200, row.body);
        const auto listed = world.requests.list_private_ips();
        EXPECT_EQ(listed ? std::optional{listed->size()} : std::nullopt, row.rows) << row.body;
    }
    EXPECT_THAT(world.log.text(), HasSubstr("ERROR   | core.requests_client | list_private_ips: invalid JSON"));
    world.answer("list_private_ips", 500, "");
    EXPECT_EQ(world.requests.list_private_ips(), std::nullopt);
}

TEST(RequestsClient, AnUnblockCountsOnlyWhenTheBackendAnswers200) {
    Requests world;
    world.answer("request_unblock", 201, "");
    EXPECT_FALSE(world.requests.request_unblock());
    EXPECT_THAT(world.log.text(), HasSubstr("WARNING | core.requests_client | request_unblock HTTP 201: "));
    world.answer("request_unblock", 200, "\xff");
    EXPECT_TRUE(world.requests.request_unblock());
    world.token.set(std::nullopt);
    EXPECT_FALSE(world.requests.request_unblock());
    EXPECT_THAT(world.sent("request_unblock").back().headers, Not(testing::Contains(testing::Key("Authorization"))));
}

}  // namespace
}  // namespace zephyn
