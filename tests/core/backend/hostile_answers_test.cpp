// Whatever the backend answers, every operation gives its own kind of result and nothing else escapes.
#include "core/backend/requests_client.h"
#include "core/backend/slot_manager.h"
#include "core/backend/subscription_manager.h"
#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

std::string deep_nesting() {
    return std::string(5000, '[') + std::string(5000, ']');
}

TEST(HostileAnswers, NeverEscapeAsAnythingButTheOperationsOwnResult) {
    const std::string wrong_types =
        R"({"slot_id": 1e308, "country": {}, "server_label": [], "ip_label": null, "conf_text": {"a": 1},
            "alive": "x", "released": 99999999999999999999, "countries": "BR", "id": [], "private_ips": [null, 1, "x",
            {"id": "x", "has_conf": "yes", "country": 5}], "bytes_used": -1e308, "plan_code": {}, "error": 5,
            "min_supported": [1]})";
    struct Answer {
        std::string name;
        Fault fault;
    };
    const std::vector<Answer> answers{
        {"none", {.kind = Fault::Kind::absent}},
        {"slow", {.kind = Fault::Kind::stall}},
        {"not JSON", {.kind = Fault::Kind::rubbish}},
        {"wrong types", {.kind = Fault::Kind::rubbish, .output = wrong_types}},
        {"lone surrogate", {.kind = Fault::Kind::rubbish, .output = R"({"conf_text": "\ud800", "id": 1})"}},
        {"invalid UTF-8", {.kind = Fault::Kind::rubbish, .output = "{\"conf_text\": \"\xc3\x28\"}"}},
        {"deep", {.kind = Fault::Kind::rubbish, .output = deep_nesting()}},
        {"huge", {.kind = Fault::Kind::rubbish, .output = std::string(1 << 20, '9')}},
        {"refused oddly", {.kind = Fault::Kind::rubbish, .code = 426, .output = wrong_types}},
        {"bad request", {.kind = Fault::Kind::rubbish, .code = 400, .output = deep_nesting()}},
    };
    const std::vector<std::string> functions{
        "allocate",           "release",          "heartbeat",           "list_countries",  "request_country",
        "request_private_ip", "list_private_ips", "get_private_ip_conf", "request_unblock", "get_subscription",
        "usage_report"};
    for (const Answer& answer : answers) {
        BackendWorld world;
        SlotManager slots{world.world.internet, world.clock, world.device, world.access()};
        RequestsClient requests{world.world.internet, world.device, world.access()};
        SubscriptionManager subscription{world.world.internet, world.access()};
        const AllocatedSlot held = slots.allocate("BR");
        slots.start_heartbeat();
        for (const auto& function : functions) world.world.faults.inject(function, answer.fault);
        SCOPED_TRACE(answer.name);

        try {
            slots.allocate("BR");
        } catch (const SlotManagerError&) {
        } catch (const MalformedAnswer&) {
        } catch (const HttpError&) {
        }
        EXPECT_EQ(slots.current_slot(), held);
        EXPECT_LE(slots.list_countries().size(), 1);
        EXPECT_FALSE(requests.list_private_ips() && requests.list_private_ips()->size() > 1);
        EXPECT_EQ(requests.get_private_ip_conf(1), std::nullopt);
        const auto id = [&](auto&& request) -> std::optional<std::int64_t> {
            try {
                return request();
            } catch (const RequestsClientError&) {
                return std::nullopt;
            }
        };
        EXPECT_EQ(id([&] { return requests.request_country("JP"); }), std::nullopt);
        EXPECT_EQ(id([&] { return requests.request_private_ip("JP"); }), std::nullopt);
        requests.request_unblock();
        const auto plan = subscription.get_subscription();
        EXPECT_TRUE(!plan || plan->plan_code == std::nullopt);
        EXPECT_EQ(subscription.report_usage(10), std::nullopt);

        world.pass(31s);
        slots.stop_heartbeat();
        EXPECT_EQ(slots.release(held.slot_id()), 0);
        EXPECT_EQ(slots.current_slot(), std::nullopt);
        EXPECT_THAT(world.log.text(), testing::Not(testing::HasSubstr("PrivateKey")));
    }
}

}  // namespace
}  // namespace zephyn
