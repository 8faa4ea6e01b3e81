#include "core/backend/slot_manager.h"

#include <typeindex>

#include "tests/core/backend/backend_world.h"

namespace zephyn {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

struct Slots : BackendWorld {
    SlotManager slots{world.internet, clock, device, access()};
};

TEST(SlotManager, AllocatesInTheNormalisedCountryWithTheDeviceIdentity) {
    Slots world;
    const AllocatedSlot slot = world.slots.allocate(" br ");

    EXPECT_EQ(slot.country(), "BR");
    EXPECT_EQ(slot.display_name(), "BR1-1");
    EXPECT_THAT(slot.conf_text(), HasSubstr("[Interface]\nPrivateKey = "));
    EXPECT_THAT(slot.conf_text(), HasSubstr("Address = 127.66.1.2/24\nDNS = 127.66.1.1\n"));
    EXPECT_THAT(slot.conf_text(), HasSubstr("[Peer]\nPublicKey = "));
    EXPECT_EQ(world.slots.current_slot(), slot);
    EXPECT_EQ(world.backend.held_by("ana").at(0).slot_id, slot.slot_id());

    const Json body = world.body_sent("allocate");
    EXPECT_EQ(write_json(body),
              write_json(Json::parse(R"({"country": "BR", "app_version": ")" + short_version(APP_VERSION) +
                                     R"(", "device_id": "e623c40c72956726bf52d435834ebe3f",
                                                        "os_brand": "windows"})")));
    EXPECT_EQ(world.sent("allocate").at(0).timeout, 15s);
    const std::string log = world.log.text();
    EXPECT_THAT(log, HasSubstr(fmt::format("Allocated slot {} (BR1-1, BR)", slot.slot_id())));
    EXPECT_THAT(log, Not(HasSubstr("PrivateKey")));
    EXPECT_THAT(log, Not(HasSubstr("token-ana")));
}

TEST(SlotManager, RefusalsBecomeTheirKindOfErrorAndLeaveTheHeldSlot) {
    struct Row {
        int status;
        std::string body;
        std::type_index kind;
        std::string message;
        std::string min_supported;
    };
    const std::string long_body(300, 'x');
    const std::vector<Row> rows{
        {503, "", typeid(NoSlotsAvailable), "No slots available in  br "},
        {402, "", typeid(QuotaExceeded), "Free traffic quota exceeded — upgrade to Pro for unlimited"},
        {403, R"({"error": "blocked"})", typeid(DeviceBlocked), "This device was locked by anti-abuse"},
        {403, R"({"error": "Blocked"})", typeid(NoSubscription), "No active subscription"},
        {403, "[\"blocked\"]", typeid(NoSubscription), "No active subscription"},
        {403, "blocked", typeid(NoSubscription), "No active subscription"},
        {426, R"({"min_supported": "0.3.0"})", typeid(UpdateRequired), "This version is no longer supported", "0.3.0"},
        {426, R"({"min_supported": 3})", typeid(UpdateRequired), "This version", "3"},
        {426, "", typeid(UpdateRequired), "This version is no longer supported — please update.", ""},
        {409, "", typeid(SessionConflict), "You're already connected on another device with the same OS."},
        {401, "expired", typeid(SlotManagerError), "allocate failed: HTTP 401 expired"},
        {201, "{}", typeid(SlotManagerError), "allocate failed: HTTP 201 {}"},
        {500, long_body, typeid(SlotManagerError), "allocate failed: HTTP 500 " + long_body.substr(0, 200)},
        {500, "\xff\xfe", typeid(SlotManagerError), "allocate failed: HTTP 500 \xef\xbf\xbd\xef\xbf\xbd"},
        // What the user is shown holds no key of the configuration nor a token, and stays on one line.
        {502,
         R"({"conf_text": "[Interface]\nPrivateKey = aGVsbG8rL2tleT0=\nAddress = 10.0.0.2/32\n", "access_token": "t"})",
         typeid(SlotManagerError),
         R"(allocate failed: HTTP 502 {"conf_text": "[Interface]\nPrivateKey = [removed]\nAddress = 10.0.0.2/32\n", )"
         R"("access_token": "[removed]"})"},
        {500, "[Peer]\r\nPresharedKey = cHNrLWtleQ==\r\nERROR forged", typeid(SlotManagerError),
         "allocate failed: HTTP 500 [Peer]\\r\\nPresharedKey = [removed]\\r\\nERROR forged"},
        {200, "<html>\xff", typeid(SlotManagerError), "allocate: bad JSON: "},
    };
    for (const Row& row : rows) {
        Slots world;
        const AllocatedSlot held = world.slots.allocate("US");
        world.answer("allocate", row.status, row.body);
        try {
            world.slots.allocate(" br ");
            ADD_FAILURE() << row.status << " " << row.body << " allocated";
        } catch (const SlotManagerError& error) {
            EXPECT_EQ(std::type_index{typeid(error)}, row.kind) << row.status << " " << row.body;
            EXPECT_THAT(error.what(), StartsWith(row.message));
            if (row.message.starts_with("allocate failed")) {
                EXPECT_EQ(error.what(), row.message);
            }
            if (const auto* update = dynamic_cast<const UpdateRequired*>(&error)) {
                EXPECT_EQ(update->min_supported, row.min_supported);
            }
            EXPECT_THAT(error.what(), Not(HasSubstr("<html>")));
        }
        EXPECT_EQ(world.slots.current_slot(), held);
    }
}

TEST(SlotManager, ASuccessThatLacksAMemberIsAPlainError) {
    const std::string rest = R"("country": "BR", "server_label": "BR1", "ip_label": "1")";
    struct Row {
        std::string body;
        std::optional<std::int64_t> slot_id;
    };
    const std::vector<Row> rows{
        {R"({"slot_id": "17", "conf_text": "[Interface]", )" + rest + "}", 17},
        {R"({"slot_id": 17.9, "conf_text": "[Interface]", )" + rest + "}", 17},
        {R"({"slot_id": 17, )" + rest + "}", std::nullopt},
        {R"({"slot_id": 17, "conf_text": null, )" + rest + "}", std::nullopt},
        {R"({"slot_id": 1e300, "conf_text": "x", )" + rest + "}", std::nullopt},
        {R"({"slot_id": 99999999999999999999999, "conf_text": "x", )" + rest + "}", std::nullopt},
        {R"({"slot_id": [17], "conf_text": "x", )" + rest + "}", std::nullopt},
        {R"(["slot_id", 17])", std::nullopt},
    };
    for (const Row& row : rows) {
        Slots world;
        world.answer("allocate", 200, row.body);
        if (row.slot_id) {
            EXPECT_EQ(world.slots.allocate("BR").slot_id(), *row.slot_id);
        } else {
            EXPECT_THROW(world.slots.allocate("BR"), MalformedAnswer) << row.body;
            EXPECT_EQ(world.slots.current_slot(), std::nullopt);
        }
    }
    Slots world;
    world.world.faults.inject("allocate", {.kind = Fault::Kind::stall});
    EXPECT_THROW(world.slots.allocate("BR"), HttpError);
}

TEST(SlotManager, TheSandboxRefusesAsARealBackendWould) {
    using Setup = std::function<void(Slots&)>;
    struct Row {
        std::string name;
        Setup setup;
        std::type_index kind;
    };
    const std::vector<Row> rows{
        {"pool used up", [](Slots& w) { w.slots.allocate("US"); }, typeid(NoSlotsAvailable)},
        {"quota used up", [](Slots& w) { w.backend.set_plan("ana", {.traffic_limit_mb = 1, .bytes_used = 1 << 20}); },
         typeid(QuotaExceeded)},
        {"plan ended", [](Slots& w) { w.backend.set_plan("ana", {.subscription_status = "canceled"}); },
         typeid(NoSubscription)},
        {"device blocked", [](Slots& w) { w.backend.block_device(w.device.device_id()); }, typeid(DeviceBlocked)},
        {"version too old", [](Slots& w) { w.backend.set_min_version("99.0"); }, typeid(UpdateRequired)},
        {"other device, same system",
         [](Slots& w) {
             DeviceIdentity laptop{w.world.machine, machine_with_guid("G-9999")};
             SlotManager{w.world.internet, w.clock, laptop, w.access()}.allocate("BR");
         },
         typeid(SessionConflict)},
        {"signed out", [](Slots& w) { w.token.set(std::nullopt); }, typeid(NotAuthenticated)},
    };
    for (const Row& row : rows) {
        Slots world;
        row.setup(world);
        try {
            world.slots.allocate("US");
            ADD_FAILURE() << row.name;
        } catch (const SlotManagerError& error) {
            EXPECT_EQ(std::type_index{typeid(error)}, row.kind) << row.name;
            if (const auto* update = dynamic_cast<const UpdateRequired*>(&error)) {
                EXPECT_EQ(update->min_supported, "99.0");
            }
        }
    }
}

TEST(SlotManager, OneDeviceMayHoldSeveralSlotsAndReleasesOnlyTheOneNamed) {
    Slots world;
    const AllocatedSlot first = world.slots.allocate("BR");
    const AllocatedSlot second = world.slots.allocate("BR");
    EXPECT_EQ(world.backend.held_by("ana").size(), 2);

    // A switch gives the old slot back by its id: the new one stays held.
    EXPECT_EQ(world.slots.release(first.slot_id()), 1);
    EXPECT_EQ(world.slots.current_slot(), second);
    EXPECT_EQ(world.slots.release(), 1);
    EXPECT_EQ(world.slots.current_slot(), std::nullopt);
    EXPECT_THAT(world.backend.held_by("ana"), IsEmpty());
    EXPECT_THAT(world.log.text(), HasSubstr(fmt::format("Released 1 slot(s) (slot_id={})", second.slot_id())));

    EXPECT_EQ(world.slots.release(), 0);
    EXPECT_EQ(world.sent("release").size(), 2);
}

TEST(SlotManager, AReleaseForgetsTheSlotWhateverTheAnswer) {
    struct Row {
        int status;
        std::string body;
        std::int64_t count;
    };
    const std::vector<Row> rows{{200, R"({"released": 1})", 1},
                                {200, R"({"released": "2"})", 2},
                                {200, R"({"released": null})", 0},
                                {200, "{}", 0},
                                {200, "not json", 0},
                                {200, R"({"released": 1e99})", 0},
                                {500, "boom", 0},
                                {0, "", 0}};
    for (const Row& row : rows) {
        Slots world;
        world.slots.allocate("BR");
        if (row.status) {
            world.answer("release", row.status, row.body);
        } else {
            world.world.faults.inject("release", {.kind = Fault::Kind::absent});
        }
        EXPECT_EQ(world.slots.release(), row.count) << row.body;
        EXPECT_EQ(world.slots.current_slot(), std::nullopt);
        if (row.status == 500) {
            EXPECT_THAT(world.log.text(), HasSubstr("WARNING | core.slot_manager | release: HTTP 500 boom"));
        }
        if (!row.status) {
            EXPECT_THAT(world.log.text(), HasSubstr("release: network error, will rely on TTL: "));
        }
    }
    Slots world;
    world.slots.allocate("BR");
    world.token.set("");
    EXPECT_EQ(world.slots.release(), 0);
    EXPECT_EQ(world.slots.current_slot(), std::nullopt);
    EXPECT_THAT(world.sent("release"), IsEmpty());
    EXPECT_THAT(world.log.text(), HasSubstr("release: no JWT; dropping local slot reference."));
}

TEST(SlotManager, ListsCountriesInTheBackendsOrderAndNothingOnFailure) {
    Slots world;
    world.slots.allocate("BR");
    EXPECT_EQ(world.slots.list_countries(), (std::vector<CountryAvailability>{{"BR", 1, 2}, {"US", 1, 1}}));
    EXPECT_EQ(world.sent("list_countries").at(0).timeout, 10s);

    world.answer(
        "list_countries", 200,
        R"({"countries": [{"country": "PT", "free": null, "total": 99999999999999999999}, 3, {"free": "2"}]})");
    EXPECT_EQ(world.slots.list_countries(),
              (std::vector<CountryAvailability>{{"PT", std::nullopt, std::nullopt}, {std::nullopt, 2, std::nullopt}}));
    for (const std::string body : {"{}", R"({"countries": {"BR": 1}})", "[]", "\xff"}) {
        world.answer("list_countries", 200, body);
        EXPECT_THAT(world.slots.list_countries(), IsEmpty()) << body;
    }
    world.answer("list_countries", 503, "busy");
    EXPECT_THAT(world.slots.list_countries(), IsEmpty());
    EXPECT_THAT(world.log.text(), HasSubstr("WARNING | core.slot_manager | list_countries HTTP 503: busy"));

    const auto posts = world.sent("list_countries").size();
    world.token.set(std::nullopt);
    EXPECT_THAT(world.slots.list_countries(), IsEmpty());
    EXPECT_EQ(world.sent("list_countries").size(), posts);
}

TEST(SlotManager, TheProcessClientIsMadeOnlyByAFirstCallThatNamesTheBackend) {
    const std::function<std::optional<std::string>()> token = [] { return std::optional<std::string>{"token-ana"}; };
    for (const auto& [url, key, with_token] : {std::tuple{"", "key", true}, std::tuple{"https://b.test", "", true},
                                               std::tuple{"https://b.test", "key", false}}) {
        try {
            get_slot_manager(url, key, with_token ? token : nullptr);
            ADD_FAILURE() << "made without " << (!*url ? "a URL" : !*key ? "a key" : "a token");
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(),
                         "get_slot_manager: first call must include supabase_url, publishable_key, and get_jwt");
        }
    }
    SlotManager& first = get_slot_manager("https://b.test", "key", token);
    EXPECT_EQ(&get_slot_manager(), &first);
    EXPECT_EQ(&get_slot_manager("https://other.test", "other", token), &first);
    EXPECT_EQ(first.current_slot(), std::nullopt);
}

}  // namespace
}  // namespace zephyn
