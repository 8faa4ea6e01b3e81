// Bytes as text and back. A std::string holds the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephyn {

enum class Base64 { standard, url_safe };

std::string to_base64(std::string_view bytes, Base64 alphabet = Base64::standard);
/// Nothing for a text with a foreign character or wrong padding.
std::optional<std::string> from_base64(std::string_view text, Base64 alphabet = Base64::standard);

/// In lower case.
std::string to_hex(std::string_view bytes);

std::string to_utf16le(std::string_view text);
std::string from_utf16le(std::string_view bytes);

/// From the operating system's generator, and fit for keys.
std::string random_bytes(std::size_t count);

}  // namespace zephyn
