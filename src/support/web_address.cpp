#include "support/web_address.h"

#include <algorithm>
#include <string>

#include "support/text.h"

namespace zephyn {

bool is_web_address(std::string_view url) {
    const std::string lower = to_lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    const std::size_t scheme = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (scheme == 0 || url.size() == scheme || url[scheme] == '/') return false;
    // A blank or a control character would let the browser's launcher read the rest as something else.
    return std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace zephyn
