#include "core/backend/slot_manager.h"

#include <mutex>
#include <stdexcept>

#include "core/backend/answers.h"
#include "support/cancel.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.slot_manager"};
// How much of a slot function's failed answer its logs quote; a server-function call of its own quotes more
// (CALL_LOGGED_BODY_CHARS). The four slot logs share this one, as they always quoted the same length.
constexpr std::size_t SLOT_LOGGED_BODY_CHARS = 200;

Json with_slot_id(std::int64_t slot_id) {
    Json body = Json::object();
    body["slot_id"] = slot_id;
    return body;
}

std::string required_text(const Json& answer, const char* key) {
    const Json& value = member(answer, key);
    if (value.is_null()) throw MalformedAnswer{fmt::format("allocate: the answer lacks \"{}\"", key)};
    return as_text(value);
}

AllocatedSlot slot_of(const Json& answer) {
    const auto slot_id = whole_number(member(answer, "slot_id"));
    if (!slot_id) throw MalformedAnswer{"allocate: the answer's \"slot_id\" is missing or no whole number"};
    return {*slot_id, required_text(answer, "country"), required_text(answer, "server_label"),
            required_text(answer, "ip_label"), required_text(answer, "conf_text")};
}

[[noreturn]] void throw_refusal(const HttpResponse& response, const std::string& country) {
    const Json answer = parse_json(response.body).value_or(Json{});
    const Json& reason = member(answer, "error");
    switch (response.status) {
        case 503: throw NoSlotsAvailable{country};
        case 402: throw QuotaExceeded{};
        case 403:
            if (reason.is_string() && reason.get_ref<const std::string&>() == "blocked") throw DeviceBlocked{};
            throw NoSubscription{};
        case 426: throw UpdateRequired{as_text(member(answer, "min_supported"))};
        case 409: throw SessionConflict{};
        default:
            throw SlotManagerError{fmt::format("allocate failed: HTTP {} {}", response.status,
                                               body_excerpt(response, SLOT_LOGGED_BODY_CHARS))};
    }
}

}  // namespace

struct SlotManager::Core {
    Core(HttpClient& http, Clock& world_clock, DeviceIdentity& identity, BackendAccess access)
        : call{http, std::move(access), logger, FunctionCall::Style::slots}, clock{world_clock}, device{identity} {}

    std::shared_ptr<const AllocatedSlot> held() const {
        const std::lock_guard hold{lock};
        return current;
    }

    /// Drops the held slot when it has this id.
    void forget(std::int64_t slot_id) {
        std::shared_ptr<const AllocatedSlot> dropped;
        const std::lock_guard hold{lock};
        if (current && current->slot_id() == slot_id) dropped = std::exchange(current, nullptr);
    }

    /// One beat. False when the thread is to end.
    bool beat(const std::stop_token& stop) {
        const std::shared_ptr<const AllocatedSlot> slot = held();
        if (!slot) return false;
        if (!call.token()) {
            logger.warning("heartbeat: no JWT; skipping this tick");
            return true;
        }
        HttpResponse response;
        try {
            response = call.post("heartbeat", with_slot_id(slot->slot_id()), TIMEOUT_HEARTBEAT, stop);
        } catch (const Cancelled&) {
            return false;
        } catch (const HttpError& error) {
            logger.warning("heartbeat network error: {}", error.what());
            return true;
        }
        if (response.status != 200) {
            logger.warning("heartbeat: HTTP {} {}", response.status, body_excerpt(response, SLOT_LOGGED_BODY_CHARS));
            return true;
        }
        const std::optional<Json> answer = parse_json(response.body);
        if (answer && truth(member(*answer, "alive"))) return true;

        logger.warning("heartbeat: slot {} is no longer ours (server returned alive=false). Dropping local reference.",
                       slot->slot_id());
        std::shared_ptr<const AllocatedSlot> dropped;
        const std::lock_guard hold{lock};
        // Only the very slot this beat was for: one that an allocation put in its place meanwhile stays.
        if (current == slot) dropped = std::exchange(current, nullptr);
        return false;
    }

    void heartbeat_loop(const std::stop_token& stop) {
        while (clock.sleep(HEARTBEAT_INTERVAL, stop) && beat(stop)) {
        }
    }

    FunctionCall call;
    Clock& clock;
    DeviceIdentity& device;

    mutable std::mutex lock;
    std::shared_ptr<const AllocatedSlot> current;
    Thread heartbeat;
    /// One per heartbeat thread, so that a thread that was slow to end never runs beside its successor.
    std::stop_source heartbeat_stop;
};

SlotManager::SlotManager(HttpClient& http, Clock& clock, DeviceIdentity& device, BackendAccess access)
    : _core{std::make_shared<Core>(http, clock, device, std::move(access))} {}

SlotManager::~SlotManager() {
    stop_heartbeat(0s);
}

std::optional<AllocatedSlot> SlotManager::current_slot() const {
    const auto slot = _core->held();
    return slot ? std::optional{*slot} : std::nullopt;
}

AllocatedSlot SlotManager::allocate(const std::string& country) {
    AllocatedSlot slot = request_slot(country);
    hold(slot);
    return slot;
}

AllocatedSlot SlotManager::request_slot(const std::string& country) {
    if (!_core->call.token()) throw NotAuthenticated{};
    const DeviceFields device = _core->device.fields();
    Json body = Json::object();
    body["country"] = to_upper(trim(country));
    body["app_version"] = device.app_version;
    body["device_id"] = device.device_id;
    body["os_brand"] = device.os_brand;

    const HttpResponse response = _core->call.post("allocate", body, TIMEOUT_ALLOCATE);
    if (response.status != 200) throw_refusal(response, country);
    const std::optional<Json> answer = parse_json(response.body);
    // The parser's complaint would quote the answer, which holds a private key.
    if (!answer) throw SlotManagerError{"allocate: bad JSON: the answer is not JSON"};
    AllocatedSlot slot = slot_of(*answer);
    logger.info("Allocated slot {} ({}, {})", slot.slot_id(), slot.display_name(), slot.country());
    return slot;
}

void SlotManager::hold(const AllocatedSlot& slot) {
    auto held = std::make_shared<const AllocatedSlot>(slot);
    const std::lock_guard lock{_core->lock};
    std::swap(_core->current, held);
}

std::vector<CountryAvailability> SlotManager::list_countries() {
    if (!_core->call.token()) return {};
    HttpResponse response;
    try {
        response = _core->call.post("list_countries", Json::object(), TIMEOUT_LIST_COUNTRIES);
    } catch (const HttpError& error) {
        logger.warning("list_countries network error: {}", error.what());
        return {};
    }
    if (response.status != 200) {
        logger.warning("list_countries HTTP {}: {}", response.status, body_excerpt(response, SLOT_LOGGED_BODY_CHARS));
        return {};
    }
    const std::optional<Json> answer = parse_json(response.body);
    return answer ? country_rows(member(*answer, "countries")) : std::vector<CountryAvailability>{};
}

std::int64_t SlotManager::release(std::optional<std::int64_t> slot_id) {
    if (!slot_id) {
        const auto held = _core->held();
        if (!held) return 0;
        slot_id = held->slot_id();
    }
    const std::int64_t id = *slot_id;
    if (!_core->call.token()) {
        logger.warning("release: no JWT; dropping local slot reference. Server-side cleanup will free it after TTL.");
        _core->forget(id);
        return 0;
    }
    HttpResponse response;
    try {
        response = _core->call.post("release", with_slot_id(id), TIMEOUT_RELEASE);
    } catch (const HttpError& error) {
        logger.warning("release: network error, will rely on TTL: {}", error.what());
        _core->forget(id);
        return 0;
    }
    _core->forget(id);
    if (response.status != 200) {
        logger.warning("release: HTTP {} {}", response.status, body_excerpt(response, SLOT_LOGGED_BODY_CHARS));
        return 0;
    }
    const std::optional<Json> answer = parse_json(response.body);
    const std::int64_t count = answer ? whole_number(member(*answer, "released")).value_or(0) : 0;
    logger.info("Released {} slot(s) (slot_id={})", count, id);
    return count;
}

void SlotManager::start_heartbeat() {
    const std::lock_guard hold{_core->lock};
    if (!_core->current) {
        logger.debug("start_heartbeat: no slot held; skipping");
        return;
    }
    if (_core->heartbeat.is_alive()) return;
    _core->heartbeat_stop = std::stop_source{};
    _core->heartbeat = start_thread("SlotManager-heartbeat", [core = _core, stop = _core->heartbeat_stop.get_token()] {
        core->heartbeat_loop(stop);
    });
    logger.debug("Heartbeat thread started");
}

void SlotManager::stop_heartbeat(Duration timeout) {
    std::stop_source stop;
    Thread thread;
    {
        const std::lock_guard hold{_core->lock};
        stop = _core->heartbeat_stop;
        thread = std::exchange(_core->heartbeat, Thread{});
    }
    // Outside the lock: a stop runs the waits' callbacks on this thread.
    stop.request_stop();
    thread.join(_core->clock, timeout);
}

SlotManager& get_slot_manager(const std::string& supabase_url, const std::string& publishable_key,
                              std::function<std::optional<std::string>()> get_jwt) {
    // Never destroyed: its heartbeat may still run while the process ends.
    static SlotManager* instance = nullptr;
    if (instance == nullptr) {
        if (supabase_url.empty() || publishable_key.empty() || !get_jwt) {
            throw std::runtime_error{
                "get_slot_manager: first call must include supabase_url, publishable_key, and get_jwt"};
        }
        instance = new SlotManager{get_http_client(),
                                   get_clock(),
                                   get_device_identity(),
                                   {supabase_url, publishable_key, std::move(get_jwt), {}}};
    }
    return *instance;
}

}  // namespace zephyn
