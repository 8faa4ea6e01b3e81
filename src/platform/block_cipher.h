// AES-128 in CBC mode from the system's own cryptography, so that the program loads no cipher library of its own.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zephyn::platform {

/// `input`, whole 16-byte blocks without padding, enciphered (or, with `encrypt` false, deciphered) under the
/// 16-byte `key` from the 16-byte `iv`; nullopt for a key, IV or input of another length, or when the system refuses.
/// On Windows, CNG's AES provider (bcrypt.dll); elsewhere libgcrypt, which the desktop's own libraries have loaded
/// into the process already.
std::optional<std::string> aes_128_cbc(std::string_view key, std::string_view iv, std::string_view input, bool encrypt);

}  // namespace zephyn::platform
