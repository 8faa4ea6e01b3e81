// The backend's answers, each of them the input: a slot and its WireGuard configuration, the countries, the
// subscription, the private addresses and their configurations, and the release of a slot.
#include "core/backend/device_identity.h"
#include "core/backend/errors.h"
#include "core/backend/requests_client.h"
#include "core/backend/slot_manager.h"
#include "core/backend/subscription_manager.h"
#include "support/http.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    fuzz::AnsweringServer server{fuzz::text_of(data, size)};
    fuzz::AnsweringRunner runner{"Volume Serial Number is 1A2B-3C4D\n"};
    fuzz::JumpingClock clock;
    DeviceIdentity device{runner,
                          {.machine_guid = [] { return std::string{"5f6c0d1e-4a3b-4c2d-9e8f-7a6b5c4d3e2f"}; },
                           .adapter_node = [] { return std::optional<std::uint64_t>{}; },
                           .system_name = [] { return std::string{"Windows"}; },
                           .has_variable = [](const char*) { return false; }}};
    const BackendAccess access{.supabase_url = "https://backend.zephyn.example",
                               .publishable_key = "sb_publishable_fuzz",
                               .get_jwt = [] { return std::optional<std::string>{"eyJhbGciOiJIUzI1NiJ9.e30.c2lnbg"}; },
                               .refresh_jwt = [] { return false; }};

    SlotManager slots{server, clock, device, access};
    try {
        slots.allocate("DE");
    } catch (const SlotManagerError&) {
    } catch (const MalformedAnswer&) {
    }
    slots.list_countries();
    slots.release();

    SubscriptionManager subscription{server, access};
    subscription.get_subscription();

    RequestsClient requests{server, device, access};
    try {
        if (const auto addresses = requests.list_private_ips()) {
            for (const PrivateIpRecord& address : *addresses) {
                if (address.id) requests.get_private_ip_conf(*address.id);
            }
        }
        requests.request_country("DE", "Berlin, please");
        requests.request_unblock();
    } catch (const RequestsClientError&) {
    }
    return 0;
}
