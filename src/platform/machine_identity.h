// What tells this machine apart from others: the system's machine GUID and a network adapter's hardware address.
// Any thread; needs no Qt object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zephyn::platform {

/// The machine GUID that the system keeps, trimmed; it may be empty. Throws std::runtime_error when it cannot be
/// read, with a reason that holds no part of the value.
std::string machine_guid();

/// The 48-bit hardware address of one physical network adapter, as a number; nothing when no adapter has one.
std::optional<std::uint64_t> adapter_node();

/// The operating system's name as it reports it: "Windows", "Linux", "Darwin".
std::string system_name();

}  // namespace zephyn::platform
