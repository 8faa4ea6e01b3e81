// The client of the backend's pool of server slots: allocates a slot in a country, keeps the held slot alive with a
// heartbeat thread, gives slots back by id and lists the countries with free slots. It holds at most one slot: the
// one granted last, until it is released or the backend reports it gone.
//
// Any thread but the UI thread; the connection controller's workers call it, and "SlotManager-heartbeat" runs
// beside them. Its lock covers only the held slot and the heartbeat's handle, never a request or a wait, so
// current_slot() answers at once while an allocation waits for the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/backend/device_identity.h"
#include "core/backend/errors.h"
#include "core/backend/function_call.h"
#include "core/backend/records.h"

namespace zephyn {

class SlotManager {
public:
    static constexpr Duration HEARTBEAT_INTERVAL = 30s;
    static constexpr Duration TIMEOUT_ALLOCATE = 15s;
    static constexpr Duration TIMEOUT_RELEASE = 5s;
    static constexpr Duration TIMEOUT_HEARTBEAT = 5s;
    static constexpr Duration TIMEOUT_LIST_COUNTRIES = 10s;

    SlotManager(HttpClient& http, Clock& clock, DeviceIdentity& device, BackendAccess access);
    /// Stops the heartbeat without waiting for it.
    ~SlotManager();
    SlotManager(const SlotManager&) = delete;
    SlotManager& operator=(const SlotManager&) = delete;

    std::optional<AllocatedSlot> current_slot() const;

    /// A new slot in the country (ISO 3166-1 alpha-2), which is the held slot from then on; a slot held before is
    /// replaced, not released. Throws a SlotManagerError for a refusal, MalformedAnswer for a 200 that
    /// lacks a member, and HttpError when no answer came. A failure leaves the held slot as it was.
    AllocatedSlot allocate(const std::string& country);

    /// What allocate asks of the backend, without holding the slot: for a caller that may give the request up while
    /// it is under way, and then returns the slot by id. Throws as allocate does.
    AllocatedSlot request_slot(const std::string& country);
    /// Makes this slot the held one, in place of any held before.
    void hold(const AllocatedSlot& slot);

    /// In the backend's order; empty on any failure.
    std::vector<CountryAvailability> list_countries();

    /// Gives back the slot with this id, or the held one. The held slot is forgotten when its id is the one
    /// released, whatever the backend answers; a held slot with another id stays. Returns how many slots the
    /// backend freed, 0 whenever it did not confirm.
    std::int64_t release(std::optional<std::int64_t> slot_id = std::nullopt);

    /// Starts the heartbeat for the held slot, unless none is held or it runs already. The first beat comes one
    /// interval later; each beat serves whatever slot is held then.
    void start_heartbeat();
    /// Safe at any time. Waits at most `timeout` for the thread, which ends by itself soon after when it is slower.
    void stop_heartbeat(Duration timeout = 2s);

private:
    struct Core;
    std::shared_ptr<Core> _core;
};

/// The process's one slot client on the real seams, made by the first call, which must name the backend's URL and
/// key and the token callable; later calls get the same client whatever they pass. It has no refresh callable, so it
/// repeats nothing on HTTP 401. Throws std::runtime_error when the first call lacks one of the three. The page entry
/// wires a client of its own, with the refresh, and does not come here.
SlotManager& get_slot_manager(const std::string& supabase_url = {}, const std::string& publishable_key = {},
                              std::function<std::optional<std::string>()> get_jwt = {});

}  // namespace zephyn
