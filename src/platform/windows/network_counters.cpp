#include "platform/network_counters.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <string>

namespace zephyn::platform {

std::optional<AdapterBytes> adapter_bytes(std::string_view prefix) {
    const std::wstring wanted{prefix.begin(), prefix.end()};
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return std::nullopt;
    std::optional<AdapterBytes> found;
    for (ULONG i = 0; i < table->NumEntries && !found; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        if (std::wstring_view{row.Alias}.starts_with(wanted)) {
            found = AdapterBytes{static_cast<std::int64_t>(row.InOctets), static_cast<std::int64_t>(row.OutOctets)};
        }
    }
    FreeMibTable(table);
    return found;
}

}  // namespace zephyn::platform
