// The client of the user's own requests and private IPs: asks for a country the service does not offer yet, for a
// dedicated private IP, lists the user's private IPs with their pending requests, fetches one private IP's
// WireGuard configuration and asks to lift the device's anti-abuse block. The backend takes the user from the
// access token, so no body names one. Failures come back as nothing or false with a log line; only a refused
// country code or SKU is thrown, since the request dialogs show their own texts for it.
//
// Any thread but the UI thread; it keeps no state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/device_identity.h"
#include "core/backend/errors.h"
#include "core/backend/function_call.h"
#include "core/backend/records.h"

namespace zephyn {

class RequestsClient {
public:
    /// The SKUs the backend knows. A SKU is not checked against them: the backend refuses one it does not know.
    static constexpr std::array<std::string_view, 2> VALID_SKUS{"solo", "residential"};

    RequestsClient(HttpClient& http, DeviceIdentity& device, BackendAccess access, Duration timeout = 6s);

    /// The new request's id. Throws InvalidCountryCode.
    std::optional<std::int64_t> request_country(const std::string& country_code,
                                                const std::optional<std::string>& comment = std::nullopt);
    /// The new request's id. Throws InvalidSku or InvalidCountryCode.
    std::optional<std::int64_t> request_private_ip(const std::string& country_code,
                                                   const std::optional<std::string>& comment = std::nullopt,
                                                   const std::string& sku = "solo");
    /// Nothing when the list cannot be loaded; an empty list when there is nothing in it.
    std::optional<std::vector<PrivateIpRecord>> list_private_ips();
    /// Nothing when it is not ready or cannot be fetched. It holds a private key: never log it.
    std::optional<std::string> get_private_ip_conf(std::int64_t private_ip_id);
    /// Whether the backend took the request.
    bool request_unblock();

private:
    FunctionCall _call;
    DeviceIdentity& _device;
    const Duration _timeout;
};

/// A country text as the requests send it: trimmed, upper-cased when it is a code of at most 3 characters, and cut
/// to 80 characters.
std::string normalized_country(std::string_view country_code);
/// Trimmed and cut to 500 characters; nothing for what is then empty.
std::optional<std::string> normalized_comment(const std::optional<std::string>& comment);

}  // namespace zephyn
