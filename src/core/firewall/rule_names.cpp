#include "core/firewall/rule_names.h"

#include <QString>
#include <cstdint>

#include <fmt/format.h>

#include "support/text.h"
#include "support/windows_path.h"

namespace zephyn {
namespace {

/// Every character but letters and digits, of any script, as "_".
std::string safe_name(std::string_view base) {
    const std::u32string chars = QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())).toStdU32String();
    std::u32string safe;
    for (const char32_t c : chars) safe += QChar::isLetterOrNumber(c) ? c : U'_';
    return QString::fromStdU32String(safe).toStdString();
}

std::string safe_base(std::string_view exe_path) {
    return safe_name(windows_path::file_name(exe_path));
}

/// FNV-1a, which stays the same from one run to the next.
std::uint32_t path_hash(std::string_view exe_path) {
    std::uint32_t hash = 2166136261U;
    for (const char c : to_lower(windows_path::normalize(exe_path))) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

}  // namespace

std::string program_rule_name(std::string_view prefix, std::string_view exe_path) {
    const std::string suffix = fmt::format("_{:08x}", path_hash(exe_path));
    const std::size_t fixed = char_count(prefix) + char_count(suffix);
    const std::size_t room = fixed < LONGEST_RULE_NAME ? LONGEST_RULE_NAME - fixed : 0;
    return std::string{prefix} + first_chars(safe_base(exe_path), room) + suffix;
}

std::string adapter_rule_name(std::string_view prefix, std::string_view adapter) {
    return std::string{prefix} + safe_name(adapter);
}

}  // namespace zephyn
