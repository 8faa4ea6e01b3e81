#include "core/backend/subscription_manager.h"

#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::Not;

struct Subscription : BackendWorld {
    SubscriptionManager subscription{world.internet, access()};
};

TEST(SubscriptionManager, ReadsThePlanKeepingNullAndZeroApart) {
    Subscription world;
    world.backend.set_plan("ana", {.plan_code = "pro", .plan_name = "Pro", .traffic_limit_mb = std::nullopt});
    const auto plan = world.subscription.get_subscription();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->plan_code, "pro");
    EXPECT_EQ(plan->traffic_limit_mb, std::nullopt);
    EXPECT_EQ(plan->bytes_used, 0);
    EXPECT_EQ(plan->has_private_ip_addon, false);
    EXPECT_EQ(plan->auto_renew, std::nullopt);
    EXPECT_EQ(world.sent("get_subscription").at(0).timeout, 6s);

    world.answer("get_subscription", 200,
                 R"([{"plan_code": "free", "traffic_limit_mb": 0, "bytes_used": "12", "auto_renew": true},
                     {"plan_code": "second"}])");
    EXPECT_EQ(world.subscription.get_subscription(),
              (SubscriptionInfo{.plan_code = "free", .traffic_limit_mb = 0, .bytes_used = 12, .auto_renew = true}));
    world.answer("get_subscription", 200,
                 R"({"plan_code": 7, "traffic_limit_mb": 1e300, "bytes_used": [], "has_private_ip_addon": "yes"})");
    EXPECT_EQ(world.subscription.get_subscription(),
              (SubscriptionInfo{.unreadable = {"traffic_limit_mb", "bytes_used"}}));
    // A negative count, or one beyond any real plan, is as unreadable as one that is no number; a status that is no
    // text is kept as sent, never read as missing.
    world.answer("get_subscription", 200,
                 R"({"traffic_limit_mb": -100, "bytes_used": 9223372036854775807, "total_bytes_used": 5000,
                     "subscription_status": false})");
    EXPECT_EQ(world.subscription.get_subscription(),
              (SubscriptionInfo{.subscription_status = "false",
                                .total_bytes_used = 5000,
                                .unreadable = {"traffic_limit_mb", "bytes_used"}}));
    world.answer("get_subscription", 200, R"({"traffic_limit_mb": 1073741824, "bytes_used": 1125899906842624})");
    EXPECT_EQ(world.subscription.get_subscription(),
              (SubscriptionInfo{.traffic_limit_mb = 1073741824, .bytes_used = 1125899906842624}));
}

TEST(SubscriptionManager, AnythingButAnObjectIsNothing) {
    struct Row {
        int status;
        std::string body;
        std::string logged;
    };
    const std::vector<Row> rows{
        {200, "[]", "WARNING | core.subscription_manager | get_subscription: unexpected shape: null"},
        {200, R"("pro")", "get_subscription: unexpected shape: string"},
        {200, "12", "get_subscription: unexpected shape: number"},
        {200, "null", "get_subscription: unexpected shape: null"},
        {200, "[[{}]]", "get_subscription: unexpected shape: array"},
        {200, "<html>\xff", "ERROR   | core.subscription_manager | get_subscription: invalid JSON"},
        {204, "", "WARNING | core.subscription_manager | get_subscription HTTP 204: \n"},
        {500, std::string(400, 'e'), "get_subscription HTTP 500: " + std::string(300, 'e') + "\n"},
        {0, "", "ERROR   | core.subscription_manager | get_subscription request failed\n"},
    };
    for (const Row& row : rows) {
        Subscription world;
        if (row.status) {
            world.answer("get_subscription", row.status, row.body);
        } else {
            world.world.faults.inject("get_subscription", {.kind = Fault::Kind::stall});
        }
        EXPECT_EQ(world.subscription.get_subscription(), std::nullopt) << row.body;
        EXPECT_THAT(world.log.text(), HasSubstr(row.logged));
    }
}

TEST(SubscriptionManager, ReportsOnlyPositiveUsageAndReadsTheNewTotal) {
    Subscription world;
    EXPECT_EQ(world.subscription.report_usage(0), std::nullopt);
    EXPECT_EQ(world.subscription.report_usage(-5), std::nullopt);
    EXPECT_TRUE(world.sent("usage_report").empty());

    EXPECT_EQ(world.subscription.report_usage(1234), 1234);
    EXPECT_EQ(world.subscription.report_usage(1000), 2234);
    EXPECT_EQ(world.body_sent("usage_report"), Json::parse(R"({"bytes_delta": 1000})"));
    EXPECT_EQ(world.backend.plan("ana").bytes_used, 2234);

    for (const std::string body : {"{}", R"({"bytes_used": null})", "not json", R"({"bytes_used": "many"})",
                                   R"({"bytes_used": 99999999999999999999999})", R"({"bytes_used": -104857600})",
                                   R"({"bytes_used": 1125899906842625})"}) {
        world.answer("usage_report", 200, body);
        EXPECT_EQ(world.subscription.report_usage(1), std::nullopt) << body;
    }
    EXPECT_THAT(world.log.text(), Not(HasSubstr("usage_report")));
    world.answer("usage_report", 200, R"({"bytes_used": 12.7})");
    EXPECT_EQ(world.subscription.report_usage(1), 12);
}

TEST(SubscriptionManager, ARefusedTokenIsRefreshedOnceAndAFailedRefreshReported) {
    Subscription world;
    world.token.set("stale");
    SubscriptionManager refreshing{world.world.internet, world.access([&] {
                                       world.token.set("token-ana");
                                       return true;
                                   })};
    EXPECT_EQ(refreshing.report_usage(10), 10);
    EXPECT_EQ(world.sent("usage_report").size(), 2);

    world.token.set("stale");
    SubscriptionManager broken{world.world.internet,
                               world.access([]() -> bool { throw std::runtime_error{"auth down"}; })};
    EXPECT_EQ(broken.get_subscription(), std::nullopt);
    const std::string log = world.log.text();
    EXPECT_THAT(log, HasSubstr("get_subscription: HTTP 401 — attempting JWT refresh + retry"));
    EXPECT_THAT(log, HasSubstr("ERROR   | core.subscription_manager | refresh_jwt callback raised\n"));
    EXPECT_THAT(log, HasSubstr("WARNING | core.subscription_manager | get_subscription HTTP 401: "));
    EXPECT_THAT(log, Not(HasSubstr("stale")));
}

}  // namespace
}  // namespace zephyn
