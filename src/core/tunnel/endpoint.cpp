#include "core/tunnel/endpoint.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QString>

#include "support/text.h"

namespace zephyn::wireguard {
namespace {

std::string printed(const QHostAddress& address, const std::string& port) {
    const std::string text = address.toString().toStdString();
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + text + "]:" + port : text + ":" + port;
}

}  // namespace

std::vector<std::string> resolved_endpoints(std::string_view endpoint) {
    const std::string value = trim(endpoint);
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string host = value.substr(0, colon);
    const std::string port = value.substr(colon + 1);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const QString name = QString::fromStdString(host);
    if (const QHostAddress address{name}; !address.isNull()) return {printed(address, port)};
    std::vector<std::string> forms;
    for (const QHostAddress& address : QHostInfo::fromName(name).addresses()) forms.push_back(printed(address, port));
    return forms;
}

}  // namespace zephyn::wireguard
