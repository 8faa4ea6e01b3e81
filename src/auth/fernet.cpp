#include "auth/fernet.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <cstdint>

#include "platform/block_cipher.h"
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

QByteArray array_of(std::string_view text) {
    return QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
}

std::string mac_of(std::string_view key, std::string_view message) {
    const QByteArray mac =
        QMessageAuthenticationCode::hash(array_of(message), array_of(key), QCryptographicHash::Sha256);
    if (mac.size() != static_cast<qsizetype>(MAC_BYTES)) throw FernetError{"HMAC-SHA256 failed"};
    return mac.toStdString();
}

// Whether two strings of the same length are equal, in a time that does not depend on where they differ.
bool same_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differences = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differences |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differences == 0;
}

/// AES-128-CBC with PKCS #7 padding, either way.
std::string aes_cbc(std::string_view key, std::string_view iv, std::string_view input, bool encrypt) {
    if (encrypt) {
        std::string padded{input};
        const std::size_t pad = BLOCK_BYTES - input.size() % BLOCK_BYTES;
        padded.append(pad, static_cast<char>(pad));
        const auto output = platform::aes_128_cbc(key, iv, padded, true);
        if (!output) throw FernetError{"AES encryption failed"};
        return *output;
    }
    std::optional<std::string> output = platform::aes_128_cbc(key, iv, input, false);
    if (!output || output->empty()) throw FernetError{"the token's padding is wrong"};
    const auto pad = static_cast<unsigned char>(output->back());
    if (pad == 0 || pad > BLOCK_BYTES ||
        output->find_first_not_of(static_cast<char>(pad), output->size() - pad) != std::string::npos) {
        throw FernetError{"the token's padding is wrong"};
    }
    output->resize(output->size() - pad);
    return std::move(*output);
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
    if (!same_in_constant_time(expected, all.substr(size - MAC_BYTES))) {
        throw FernetError{"the token fails authentication"};
    }
    return aes_cbc(_encryption_key, all.substr(1 + TIME_BYTES, IV_BYTES), signed_part.substr(HEADER_BYTES),
                   /*encrypt=*/false);
}

}  // namespace zephyn
