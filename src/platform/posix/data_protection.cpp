// A development stand-in for the Windows Data Protection API. It is obfuscation, not protection: the key lies in a
// file of the user's home folder, readable by whoever can read that folder. Only the Windows program protects.

#include "platform/data_protection.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <sys/stat.h>

namespace zephyn::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MAGIC = "ZDEVOBF1";
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t NONCE_BYTES = 16;
constexpr std::size_t TAG_BYTES = 32;

fs::path key_path() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return fs::path{config} / "zephyn-dev" / "obfuscation.key";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path{home} / ".config" / "zephyn-dev" / "obfuscation.key";
    }
    throw ProtectionError{"no home folder for the development key"};
}

QByteArray random_bytes(std::size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count), '\0');
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::system()->generate());
    return bytes;
}

/// The user's key, made on first use and readable by the user alone.
QByteArray user_key() {
    static std::mutex mutex;
    const std::lock_guard lock{mutex};
    const fs::path path = key_path();
    {
        std::ifstream file{path, std::ios::binary};
        const std::string key{std::istreambuf_iterator<char>{file}, {}};
        if (key.size() == KEY_BYTES) return QByteArray::fromStdString(key);
    }
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    QByteArray key = random_bytes(KEY_BYTES);
    const fs::path draft = fs::path{path} += ".tmp";
    {
        std::ofstream file{draft, std::ios::binary | std::ios::trunc};
        file.write(key.data(), key.size());
        if (!file.flush()) throw ProtectionError{"cannot write the development key"};
    }
    ::chmod(draft.c_str(), S_IRUSR | S_IWUSR);
    fs::rename(draft, path, error);
    if (error) throw ProtectionError{"cannot write the development key"};
    return key;
}

QByteArray mac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

/// Each block of the stream is a MAC of the nonce and the block's number.
QByteArray apply_stream(const QByteArray& key, const QByteArray& nonce, QByteArray data) {
    QByteArray block;
    for (qsizetype at = 0; at < data.size(); ++at) {
        if (at % TAG_BYTES == 0) {
            const auto number = static_cast<std::uint32_t>(at / TAG_BYTES);
            QByteArray message = "stream" + nonce;
            for (int shift = 24; shift >= 0; shift -= 8) message.append(static_cast<char>((number >> shift) & 0xFFU));
            block = mac(key, message);
        }
        data[at] = static_cast<char>(data[at] ^ block[at % TAG_BYTES]);
    }
    return data;
}

}  // namespace

std::string protect_for_user(std::string_view bytes) {
    const QByteArray key = user_key();
    const QByteArray nonce = random_bytes(NONCE_BYTES);
    const QByteArray body = QByteArray{MAGIC.data(), std::ssize(MAGIC)} + nonce +
                            apply_stream(key, nonce, QByteArray{bytes.data(), static_cast<qsizetype>(bytes.size())});
    return (body + mac(key, body)).toStdString();
}

std::string unprotect_for_user(std::string_view bytes) {
    const QByteArray data{bytes.data(), static_cast<qsizetype>(bytes.size())};
    const auto minimum = std::ssize(MAGIC) + static_cast<qsizetype>(NONCE_BYTES + TAG_BYTES);
    if (data.size() < minimum || !data.startsWith(QByteArray{MAGIC.data(), std::ssize(MAGIC)})) {
        throw ProtectionError{"unprotect failed: not protected data"};
    }
    const QByteArray key = user_key();
    const QByteArray body = data.first(data.size() - static_cast<qsizetype>(TAG_BYTES));
    if (mac(key, body) != data.last(static_cast<qsizetype>(TAG_BYTES))) {
        throw ProtectionError{"unprotect failed: another user's key, or damaged data"};
    }
    const QByteArray nonce = body.sliced(std::ssize(MAGIC), static_cast<qsizetype>(NONCE_BYTES));
    return apply_stream(key, nonce, body.sliced(minimum - static_cast<qsizetype>(TAG_BYTES))).toStdString();
}

}  // namespace zephyn::platform
