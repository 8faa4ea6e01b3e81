#include "platform/block_cipher.h"

#include <windows.h>

#include <bcrypt.h>

namespace zephyn::platform {
namespace {

constexpr std::size_t BLOCK = 16;

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// The provider and the key, closed in the order they were opened.
struct Cipher {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;

    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    ~Cipher() {
        if (key != nullptr) BCryptDestroyKey(key);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

PUCHAR bytes_of(std::string& text) {
    return reinterpret_cast<PUCHAR>(text.data());
}

}  // namespace

std::optional<std::string> aes_128_cbc(std::string_view key, std::string_view iv, std::string_view input,
                                       bool encrypt) {
    if (key.size() != BLOCK || iv.size() != BLOCK || input.size() % BLOCK != 0) return std::nullopt;
    Cipher cipher;
    std::wstring mode{BCRYPT_CHAIN_MODE_CBC};
    std::string key_bytes{key};
    if (!succeeded(BCryptOpenAlgorithmProvider(&cipher.algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptSetProperty(cipher.algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode.data()),
                                     static_cast<ULONG>((mode.size() + 1) * sizeof(wchar_t)), 0)) ||
        !succeeded(BCryptGenerateSymmetricKey(cipher.algorithm, &cipher.key, nullptr, 0, bytes_of(key_bytes),
                                              static_cast<ULONG>(key_bytes.size()), 0))) {
        return std::nullopt;
    }
    // The calls chain through the IV buffer and change it, so each works on a copy; without a padding flag they take
    // and give whole blocks only.
    std::string chain{iv};
    std::string in{input};
    std::string output(input.size(), '\0');
    ULONG written = 0;
    const auto size = static_cast<ULONG>(in.size());
    const NTSTATUS status = encrypt ? BCryptEncrypt(cipher.key, bytes_of(in), size, nullptr, bytes_of(chain), BLOCK,
                                                    bytes_of(output), size, &written, 0)
                                    : BCryptDecrypt(cipher.key, bytes_of(in), size, nullptr, bytes_of(chain), BLOCK,
                                                    bytes_of(output), size, &written, 0);
    if (!succeeded(status) || written != size) return std::nullopt;
    return output;
}

}  // namespace zephyn::platform
