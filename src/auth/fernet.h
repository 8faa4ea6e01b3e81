// Fernet tokens: AES-128-CBC with HMAC-SHA256, in URL-safe Base64, as the published format defines them. Any
// thread; a Fernet holds only its key.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace zephyn {

/// A token that is not ours, was changed or cut short. The message says which check failed, never what it read.
struct FernetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Fernet {
public:
    /// 32 bytes from the operating system's generator, as 44 characters of URL-safe Base64.
    static std::string generate_key();

    /// Nothing unless `key` is 32 bytes in URL-safe Base64 with its padding.
    static std::optional<Fernet> from_key(std::string_view key);

    /// With a fresh initialisation vector and `now` as the token's time stamp.
    std::string encrypt(std::string_view plaintext, WallTime now) const;
    /// Whatever the token's age. Throws FernetError.
    std::string decrypt(std::string_view token) const;

private:
    Fernet(std::string signing_key, std::string encryption_key)
        : _signing_key{std::move(signing_key)}, _encryption_key{std::move(encryption_key)} {}

    std::string _signing_key;
    std::string _encryption_key;
};

}  // namespace zephyn
