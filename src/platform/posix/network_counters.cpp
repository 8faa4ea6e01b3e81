#include "platform/network_counters.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zephyn::platform {

std::optional<AdapterBytes> adapter_bytes(std::string_view prefix) {
    std::ifstream table{"/proc/net/dev"};
    std::string line;
    while (std::getline(table, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto first = line.find_first_not_of(' ');
        const std::string name = line.substr(first, colon - first);
        if (!name.starts_with(prefix)) continue;
        std::istringstream fields{line.substr(colon + 1)};
        AdapterBytes bytes;
        std::int64_t skipped = 0;
        fields >> bytes.received;
        for (int i = 0; i < 7; ++i) fields >> skipped;
        fields >> bytes.sent;
        if (fields) return bytes;
    }
    return std::nullopt;
}

}  // namespace zephyn::platform
