#include "platform/block_cipher.h"

#include <mutex>

#include <gcrypt.h>

namespace zephyn::platform {
namespace {

constexpr std::size_t BLOCK = 16;

// libgcrypt wants one initialisation per process before its first use; another library of the process may have
// made it already, and then it stays as that one made it.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) return;
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

}  // namespace

std::optional<std::string> aes_128_cbc(std::string_view key, std::string_view iv, std::string_view input,
                                       bool encrypt) {
    if (key.size() != BLOCK || iv.size() != BLOCK || input.size() % BLOCK != 0) return std::nullopt;
    initialise();
    gcry_cipher_hd_t cipher = nullptr;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0) return std::nullopt;
    std::string output(input.size(), '\0');
    const bool done =
        gcry_cipher_setkey(cipher, key.data(), key.size()) == 0 &&
        gcry_cipher_setiv(cipher, iv.data(), iv.size()) == 0 &&
        (encrypt ? gcry_cipher_encrypt(cipher, output.data(), output.size(), input.data(), input.size())
                 : gcry_cipher_decrypt(cipher, output.data(), output.size(), input.data(), input.size())) == 0;
    gcry_cipher_close(cipher);
    if (!done) return std::nullopt;
    return output;
}

}  // namespace zephyn::platform
