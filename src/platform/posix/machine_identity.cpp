#include "platform/machine_identity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <sys/utsname.h>

namespace zephyn::platform {
namespace {

std::optional<std::string> read_first_line(const std::filesystem::path& path) {
    std::ifstream file{path};
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}

std::string trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

/// "aa:bb:cc:dd:ee:ff" as a number; nothing for another form or an address of zeros.
std::optional<std::uint64_t> parse_address(const std::string& text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return std::nullopt;
            continue;
        }
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        node = node * 16 + static_cast<std::uint64_t>(digit);
    }
    return node == 0 ? std::nullopt : std::optional{node};
}

}  // namespace

std::string machine_guid() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (const auto line = read_first_line(path)) return trimmed(*line);
    }
    throw std::runtime_error{"no machine id on this system"};
}

std::optional<std::uint64_t> adapter_node() {
    std::error_code error;
    std::vector<std::filesystem::path> adapters;
    const std::filesystem::directory_iterator listing{"/sys/class/net", error};
    if (error) return std::nullopt;
    std::copy(begin(listing), end(listing), std::back_inserter(adapters));
    // In name order, so that the same machine gives the same adapter every time.
    std::sort(adapters.begin(), adapters.end());
    for (const auto& adapter : adapters) {
        if (adapter.filename() == "lo") continue;
        if (const auto line = read_first_line(adapter / "address")) {
            if (const auto node = parse_address(trimmed(*line))) return node;
        }
    }
    return std::nullopt;
}

std::string system_name() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.sysname;
}

}  // namespace zephyn::platform
