#include "core/firewall/list_text.h"

#include <fmt/format.h>

#include "support/text.h"

namespace zephyn {

std::string quoted_text(const std::string& name) {
    const bool double_quoted = contains(name, "'") && !contains(name, "\"");
    const char quote = double_quoted ? '"' : '\'';
    std::string text(1, quote);
    for (const char c : name) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == quote) {
            text += std::string{"\\"} + c;
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            text += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        } else {
            text += c;
        }
    }
    return text + quote;
}

std::string list_text(const std::vector<std::string>& names) {
    std::vector<std::string> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(quoted_text(name));
    return "[" + join(items, ", ") + "]";
}

}  // namespace zephyn
