// The refusals that a caller must act on. Slot allocation throws the first kind and the request client's two
// request operations the second; everything else reports failure through its result.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zephyn {

/// Why the backend refused an allocation; each has its exception below. `other` stays last.
enum class Refusal {
    no_slots,
    quota_exceeded,
    no_subscription,
    update_required,
    session_conflict,
    device_blocked,
    not_authenticated,
    other,
};

inline constexpr std::array ALL_REFUSALS{
    Refusal::no_slots,         Refusal::quota_exceeded, Refusal::no_subscription,   Refusal::update_required,
    Refusal::session_conflict, Refusal::device_blocked, Refusal::not_authenticated, Refusal::other,
};
static_assert(ALL_REFUSALS.size() == static_cast<std::size_t>(Refusal::other) + 1, "every refusal is listed");

/// How a connect that the backend refused reports it, in the log and in its event: "{}" stands for what the refusal
/// adds, the country for `no_slots`, the least version for `update_required`, the backend's words for the others.
constexpr std::string_view refusal_words(Refusal refusal) {
    switch (refusal) {
        case Refusal::no_slots: return "No slots available in {}";
        case Refusal::quota_exceeded: return "quota_exceeded: {}";
        case Refusal::no_subscription: return "no_active_subscription: {}";
        case Refusal::update_required: return "update_required: min={}";
        case Refusal::session_conflict: return "session_conflict: {}";
        case Refusal::device_blocked: return "device_blocked";
        case Refusal::not_authenticated:
        case Refusal::other: return "Slot allocation failed: {}";
    }
    return "{}";
}

/// Any refusal of an allocation; `refusal` tells which.
struct SlotManagerError : std::runtime_error {
    explicit SlotManagerError(const std::string& what, Refusal kind = Refusal::other)
        : std::runtime_error{what}, refusal{kind} {}

    Refusal refusal;
};

/// HTTP 503: the country's pool has no free slot.
struct NoSlotsAvailable : SlotManagerError {
    explicit NoSlotsAvailable(const std::string& country)
        : SlotManagerError{"No slots available in " + country, Refusal::no_slots} {}
};

/// HTTP 402: the free plan's traffic is used up.
struct QuotaExceeded : SlotManagerError {
    QuotaExceeded()
        : SlotManagerError{"Free traffic quota exceeded — upgrade to Pro for unlimited", Refusal::quota_exceeded} {}
};

/// HTTP 403: the user has no active subscription.
struct NoSubscription : SlotManagerError {
    NoSubscription()
        : SlotManagerError{"No active subscription — sign out and back in to refresh", Refusal::no_subscription} {}
};

/// HTTP 426: this version is older than the backend's minimum.
struct UpdateRequired : SlotManagerError {
    explicit UpdateRequired(std::string minimum = {})
        : SlotManagerError{"This version is no longer supported — please update.", Refusal::update_required},
          min_supported{std::move(minimum)} {}

    /// The minimum that the backend named, or empty text.
    std::string min_supported;
};

/// HTTP 409: a session of the same operating-system family is active on another device.
struct SessionConflict : SlotManagerError {
    SessionConflict()
        : SlotManagerError{"You're already connected on another device with the same OS. Disconnect there first.",
                           Refusal::session_conflict} {}
};

/// HTTP 403 marked "blocked": the backend's abuse protection holds this device until an unblock is granted.
struct DeviceBlocked : SlotManagerError {
    DeviceBlocked()
        : SlotManagerError{"This device was locked by anti-abuse — request an unblock.", Refusal::device_blocked} {}
};

/// There was no access token to send.
struct NotAuthenticated : SlotManagerError {
    NotAuthenticated() : SlotManagerError{"No JWT — user is not logged in", Refusal::not_authenticated} {}
};

/// A 200 answer that lacks what it must carry. It is not a refusal, so it is no SlotManagerError.
struct MalformedAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RequestsClientError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// HTTP 400 for the country.
struct InvalidCountryCode : RequestsClientError {
    explicit InvalidCountryCode(const std::string& country_code)
        : RequestsClientError{"Country code '" + country_code + "' was rejected by the server."} {}
};

/// HTTP 400 for the SKU.
struct InvalidSku : RequestsClientError {
    explicit InvalidSku(const std::string& sku)
        : RequestsClientError{"SKU '" + sku + "' was rejected by the server."} {}
};

}  // namespace zephyn
