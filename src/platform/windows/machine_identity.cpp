#include "platform/machine_identity.h"

#include <stdexcept>
#include <string>
#include <vector>

// Winsock's header must come before windows.h, which wide.h includes, and the adapter functions' header after it.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

struct KeyCloser {
    HKEY key;
    ~KeyCloser() { RegCloseKey(key); }
};

std::runtime_error registry_error(const char* step, LSTATUS status) {
    return std::runtime_error{std::string{step} + " failed with error " + std::to_string(status)};
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string machine_guid() {
    // The 64-bit view, which also a 32-bit process must read: the 32-bit view has no such value.
    HKEY key = nullptr;
    const LSTATUS opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (opened != ERROR_SUCCESS) throw registry_error("RegOpenKeyExW", opened);
    const KeyCloser closer{key};

    DWORD size = 0;
    LSTATUS queried = RegGetValueW(key, nullptr, L"MachineGuid", RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (queried != ERROR_SUCCESS) throw registry_error("RegGetValueW", queried);
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    queried = RegGetValueW(key, nullptr, L"MachineGuid", RRF_RT_REG_SZ, nullptr, value.data(), &size);
    if (queried != ERROR_SUCCESS) throw registry_error("RegGetValueW", queried);
    value.resize(wcsnlen(value.c_str(), value.size()));
    return trimmed(narrow(value));
}

std::optional<std::uint64_t> adapter_node() {
    constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG status = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        status = GetAdaptersAddresses(AF_UNSPEC, FLAGS, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    if (status != ERROR_SUCCESS) return std::nullopt;

    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        const bool physical = adapter->IfType == IF_TYPE_ETHERNET_CSMACD || adapter->IfType == IF_TYPE_IEEE80211;
        if (!physical || adapter->PhysicalAddressLength != 6) continue;
        std::uint64_t node = 0;
        for (ULONG i = 0; i < 6; ++i) node = node << 8 | adapter->PhysicalAddress[i];
        if (node != 0) return node;
    }
    return std::nullopt;
}

std::string system_name() {
    return "Windows";
}

}  // namespace zephyn::platform
