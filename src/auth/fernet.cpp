#include "auth/fernet.h"

#include <array>
#include <cstdint>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "support/encoding.h"

namespace zephyn {
namespace {

constexpr char VERSION = '\x80';
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t HALF_KEY_BYTES = 16;
constexpr std::size_t TIME_BYTES = 8;
constexpr std::size_t IV_BYTES = 16;
constexpr std::size_t BLOCK_BYTES = 16;
constexpr std::size_t MAC_BYTES = 32;
constexpr std::size_t HEADER_BYTES = 1 + TIME_BYTES + IV_BYTES;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string mac_of(std::string_view key, std::string_view message) {
    std::array<unsigned char, MAC_BYTES> mac{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(message), message.size(), mac.data(),
              &length) ||
        length != MAC_BYTES) {
        throw FernetError{"HMAC-SHA256 failed"};
    }
    return {reinterpret_cast<const char*>(mac.data()), MAC_BYTES};
}

/// AES-128-CBC with PKCS #7 padding, either way.
std::string aes_cbc(std::string_view key, std::string_view iv, std::string_view input, bool encrypt) {
    const CipherContext context{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
    std::string output(input.size() + BLOCK_BYTES, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int last = 0;
    if (!context ||
        !EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, bytes_of(key), bytes_of(iv), encrypt ? 1 : 0) ||
        !EVP_CipherUpdate(context.get(), out, &written, bytes_of(input), static_cast<int>(input.size())) ||
        !EVP_CipherFinal_ex(context.get(), out + written, &last)) {
        throw FernetError{encrypt ? "AES encryption failed" : "the token's padding is wrong"};
    }
    output.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return output;
}

}  // namespace

std::string Fernet::generate_key() {
    return to_base64(random_bytes(KEY_BYTES), Base64::url_safe);
}

std::optional<Fernet> Fernet::from_key(std::string_view key) {
    const std::optional<std::string> bytes = from_base64(key, Base64::url_safe);
    if (!bytes || bytes->size() != KEY_BYTES) return std::nullopt;
    return Fernet{bytes->substr(0, HALF_KEY_BYTES), bytes->substr(HALF_KEY_BYTES)};
}

std::string Fernet::encrypt(std::string_view plaintext, WallTime now) const {
    const auto seconds = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
    std::string token(1, VERSION);
    for (int shift = 56; shift >= 0; shift -= 8) token += static_cast<char>((seconds >> shift) & 0xFFU);
    const std::string iv = random_bytes(IV_BYTES);
    token += iv;
    token += aes_cbc(_encryption_key, iv, plaintext, /*encrypt=*/true);
    token += mac_of(_signing_key, token);
    return to_base64(token, Base64::url_safe);
}

std::string Fernet::decrypt(std::string_view token) const {
    const std::optional<std::string> bytes = from_base64(token, Base64::url_safe);
    if (!bytes) throw FernetError{"the token is not Base64"};
    const std::size_t size = bytes->size();
    if (size < HEADER_BYTES + BLOCK_BYTES + MAC_BYTES || (size - HEADER_BYTES - MAC_BYTES) % BLOCK_BYTES != 0) {
        throw FernetError{"the token is cut short"};
    }
    if ((*bytes)[0] != VERSION) throw FernetError{"the token has another version"};
    const std::string_view all{*bytes};
    const std::string_view signed_part = all.substr(0, size - MAC_BYTES);
    const std::string expected = mac_of(_signing_key, signed_part);
    if (CRYPTO_memcmp(expected.data(), all.substr(size - MAC_BYTES).data(), MAC_BYTES) != 0) {
        throw FernetError{"the token fails authentication"};
    }
    return aes_cbc(_encryption_key, all.substr(1 + TIME_BYTES, IV_BYTES), signed_part.substr(HEADER_BYTES),
                   /*encrypt=*/false);
}

}  // namespace zephyn
