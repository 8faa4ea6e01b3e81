// Readers for the members of the backend's answers. Each takes what it finds and leaves the rest as nothing, so a
// hostile or broken answer can neither crash the client nor be mistaken for zero. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend/records.h"
#include "support/json.h"

namespace zephyn {

/// A text member; nothing when it is missing or not a text.
std::optional<std::string> text_member(const Json& object, std::string_view key);
/// A flag member: true or false, or a number read as its truth; nothing for anything else.
std::optional<bool> flag_member(const Json& object, std::string_view key);

/// A count of bytes: a whole number from 0 to what a plan could count (a pebibyte); nothing for anything else,
/// since a negative count or one beyond any real plan is a fault of the answer, not a figure to show.
std::optional<std::int64_t> byte_count(const Json& value);
/// A limit in mebibytes, within the same bounds.
std::optional<std::int64_t> mebibyte_count(const Json& value);

/// The rows of a "countries" array that are objects, in their order; nothing else counts.
std::vector<CountryAvailability> country_rows(const Json& countries);
/// The rows of a "private_ips" array that are objects, in their order.
std::vector<PrivateIpRecord> private_ip_rows(const Json& private_ips);
SubscriptionInfo subscription_of(const Json& object);

}  // namespace zephyn
