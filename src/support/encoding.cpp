#include "support/encoding.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringConverter>

namespace zephyn {
namespace {

QByteArray array(std::string_view bytes) {
    return {bytes.data(), std::ssize(bytes)};
}

QByteArray::Base64Options options(Base64 alphabet) {
    return alphabet == Base64::url_safe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
}

}  // namespace

std::string to_base64(std::string_view bytes, Base64 alphabet) {
    return array(bytes).toBase64(options(alphabet)).toStdString();
}

std::optional<std::string> from_base64(std::string_view text, Base64 alphabet) {
    const auto bytes =
        QByteArray::fromBase64Encoding(array(text), options(alphabet) | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || text.size() % 4 != 0) return std::nullopt;
    return bytes.decoded.toStdString();
}

std::string to_hex(std::string_view bytes) {
    return array(bytes).toHex().toStdString();
}

std::string to_utf16le(std::string_view text) {
    QStringEncoder encoder{QStringConverter::Utf16LE};
    return QByteArray{encoder(QString::fromUtf8(array(text)))}.toStdString();
}

std::string from_utf16le(std::string_view bytes) {
    QStringDecoder decoder{QStringConverter::Utf16LE};
    return QString{decoder(array(bytes))}.toStdString();
}

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::system()->generate());
    return bytes;
}

}  // namespace zephyn
