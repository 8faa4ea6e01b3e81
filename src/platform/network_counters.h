// The byte counters of the system's network adapters. Any thread; it starts no process.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zephyn::platform {

struct AdapterBytes {
    std::int64_t received = 0;
    std::int64_t sent = 0;
};

/// The counters of the first adapter whose name starts with `prefix`; nothing when none does.
std::optional<AdapterBytes> adapter_bytes(std::string_view prefix);

}  // namespace zephyn::platform
