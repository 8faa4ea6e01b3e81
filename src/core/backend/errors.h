// The refusals that a caller must act on. Slot allocation throws the first kind and the request client's two
// request operations the second; everything else reports failure through its result.
#pragma once

#include <stdexcept>
#include <string>

namespace zephyn {

/// Any refusal of an allocation that has no kind of its own below.
struct SlotManagerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// HTTP 503: the country's pool has no free slot.
struct NoSlotsAvailable : SlotManagerError {
    explicit NoSlotsAvailable(const std::string& country) : SlotManagerError{"No slots available in " + country} {}
};

/// HTTP 402: the free plan's traffic is used up.
struct QuotaExceeded : SlotManagerError {
    QuotaExceeded() : SlotManagerError{"Free traffic quota exceeded — upgrade to Pro for unlimited"} {}
};

/// HTTP 403: the user has no active subscription.
struct NoSubscription : SlotManagerError {
    NoSubscription() : SlotManagerError{"No active subscription — sign out and back in to refresh"} {}
};

/// HTTP 426: this version is older than the backend's minimum.
struct UpdateRequired : SlotManagerError {
    explicit UpdateRequired(std::string minimum = {})
        : SlotManagerError{"This version is no longer supported — please update."}, min_supported{std::move(minimum)} {}

    /// The minimum that the backend named, or empty text.
    std::string min_supported;
};

/// HTTP 409: a session of the same operating-system family is active on another device.
struct SessionConflict : SlotManagerError {
    SessionConflict()
        : SlotManagerError{"You're already connected on another device with the same OS. Disconnect there first."} {}
};

/// HTTP 403 marked "blocked": the backend's abuse protection holds this device until an unblock is granted.
struct DeviceBlocked : SlotManagerError {
    DeviceBlocked() : SlotManagerError{"This device was locked by anti-abuse — request an unblock."} {}
};

/// There was no access token to send.
struct NotAuthenticated : SlotManagerError {
    NotAuthenticated() : SlotManagerError{"No JWT — user is not logged in"} {}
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
