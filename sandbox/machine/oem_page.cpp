#include "sandbox/machine/oem_page.h"

#include <array>
#include <cstdint>

namespace zephyn::sandbox {
namespace {

/// The code point at `at` of UTF-8 text, and how many bytes it takes; invalid bytes stand for themselves.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (length == 1 || at + length > text.size()) return {byte, 1};
    char32_t point = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {point, length};
}

/// Page 850 holds ASCII, every printable character of Latin-1, dotless i, the florin, the double low line and a
/// set of box-drawing characters.
bool in_page_850(char32_t point) {
    return point < 0x80 || (point >= 0xA0 && point <= 0xFF) || point == 0x131 || point == 0x192 || point == 0x2017 ||
           (point >= 0x2500 && point <= 0x25A0);
}

/// Windows' best fit for page 850, for the look-alikes that names carry: typographic quotes, primes and dashes.
char look_alike(char32_t point) {
    switch (point) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201B:
        case 0x2032: return '\'';
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2033: return '"';
        case 0x2010:
        case 0x2011:
        case 0x2013:
        case 0x2014:
        case 0x2212: return '-';
        default: return '?';
    }
}

}  // namespace

std::string OemPage::through(std::string_view text) const {
    if (page() != 850) return std::string{text};
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = decode(text, at);
        if (in_page_850(point)) {
            kept += text.substr(at, length);
        } else {
            kept += look_alike(point);
        }
        at += length;
    }
    return kept;
}

}  // namespace zephyn::sandbox
