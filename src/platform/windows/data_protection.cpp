#include "platform/data_protection.h"

#include <windows.h>

#include <string>

#include <wincrypt.h>

namespace zephyn::platform {
namespace {

/// An input record over a copy that lives as long as the record.
class InputBlob {
public:
    explicit InputBlob(std::string_view bytes) : _bytes{bytes} {
        _blob.cbData = static_cast<DWORD>(_bytes.size());
        _blob.pbData = reinterpret_cast<BYTE*>(_bytes.data());
    }

    DATA_BLOB* get() { return &_blob; }

private:
    std::string _bytes;
    DATA_BLOB _blob{};
};

/// A copy of what the system allocated, which is then released.
std::string take_bytes(DATA_BLOB& output) {
    std::string bytes(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return bytes;
}

[[noreturn]] void fail(const char* call) {
    const DWORD code = GetLastError();
    throw ProtectionError{std::string{call} + " failed (last_error=" + std::to_string(code) + ")"};
}

}  // namespace

std::string protect_for_user(std::string_view bytes) {
    InputBlob input{bytes};
    DATA_BLOB output{};
    if (!CryptProtectData(input.get(), nullptr, nullptr, nullptr, nullptr, 0, &output)) fail("CryptProtectData");
    return take_bytes(output);
}

std::string unprotect_for_user(std::string_view bytes) {
    InputBlob input{bytes};
    DATA_BLOB output{};
    if (!CryptUnprotectData(input.get(), nullptr, nullptr, nullptr, nullptr, 0, &output)) fail("CryptUnprotectData");
    return take_bytes(output);
}

}  // namespace zephyn::platform
