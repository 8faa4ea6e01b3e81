#include "sandbox/network/socks5_servers.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "support/event_loop.h"

namespace zephyn::sandbox {
namespace {

constexpr int LOWEST_OCTET = 2;
constexpr int HIGHEST_OCTET = 254;
constexpr int CLAIM_TRIES = 200;

constexpr char VERSION = 0x05;
constexpr char NO_AUTHENTICATION = 0x00;
constexpr char NO_ACCEPTABLE_METHOD = static_cast<char>(0xFF);
constexpr char CONNECT = 0x01;
constexpr char GRANTED = 0x00;
constexpr char NETWORK_UNREACHABLE = 0x03;

/// The length of the CONNECT request that begins with `bytes`; 0 while it cannot be told yet, -1 for one that is
/// malformed.
int request_length(const QByteArray& bytes) {
    if (bytes.size() < 5) return 0;
    if (bytes[0] != VERSION || bytes[1] != CONNECT) return -1;
    switch (bytes[3]) {
        case 0x01: return 4 + 4 + 2;
        case 0x03: return 4 + 1 + static_cast<unsigned char>(bytes[4]) + 2;
        case 0x04: return 4 + 16 + 2;
        default: return -1;
    }
}

/// One client's conversation: the greeting, then one request.
class Session {
public:
    Session(QTcpSocket* socket, std::function<bool()> online) : _socket{socket}, _online{std::move(online)} {}

    void on_bytes() {
        _buffer += _socket->readAll();
        if (!_greeted) {
            if (_buffer.size() < 2) return;
            const int length = 2 + static_cast<unsigned char>(_buffer[1]);
            if (_buffer[0] != VERSION) return _socket->close();
            if (_buffer.size() < length) return;
            const bool plain = _buffer.mid(2, length - 2).contains(NO_AUTHENTICATION);
            _socket->write(QByteArray{1, VERSION} + QByteArray{1, plain ? NO_AUTHENTICATION : NO_ACCEPTABLE_METHOD});
            if (!plain) return _socket->close();
            _greeted = true;
            _buffer.remove(0, length);
        }
        if (_granted) return _buffer.clear();
        const int length = request_length(_buffer);
        if (length < 0) return _socket->close();
        if (length == 0 || _buffer.size() < length) return;
        const bool online = _online();
        QByteArray reply{1, VERSION};
        reply += QByteArray{1, online ? GRANTED : NETWORK_UNREACHABLE};
        reply += QByteArray::fromRawData("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
        _socket->write(reply);
        if (!online) return _socket->close();
        _granted = true;
        _buffer.clear();
    }

private:
    QTcpSocket* _socket;
    std::function<bool()> _online;
    QByteArray _buffer;
    bool _greeted = false;
    bool _granted = false;
};

}  // namespace

Socks5Servers::Socks5Servers(Faults& faults, Tunnels& tunnels, Internet& internet)
    : _faults{faults}, _tunnels{tunnels}, _internet{internet} {
    std::promise<int> claimed;
    std::future<int> octet = claimed.get_future();
    _thread = std::thread{[this, promise = std::move(claimed)]() mutable { _serve(std::move(promise)); }};
    _octet = octet.get();
    if (_octet == 0) {
        _thread.join();
        throw std::runtime_error{"no free loopback octet for the SOCKS5 servers"};
    }
}

Socks5Servers::~Socks5Servers() {
    _ending.request_stop();
    _thread.join();
}

std::string Socks5Servers::host(int server) const {
    return fmt::format("127.{}.{}.1", _octet, server);
}

bool Socks5Servers::_tunnel_up(const std::string& host) const {
    const std::string subnet = host.substr(0, host.size() - 1);
    const auto addresses = _tunnels.handshaken_addresses();
    return std::ranges::any_of(addresses, [&](const std::string& address) { return address.starts_with(subnet); });
}

bool Socks5Servers::answers(const std::string& host) const {
    return _tunnel_up(host) && !_faults.holds("socks5", host);
}

void Socks5Servers::_serve(std::promise<int> claimed) {
    QEventLoop loop;
    std::vector<std::unique_ptr<QTcpServer>> servers;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> octets{LOWEST_OCTET, HIGHEST_OCTET};
    int octet = 0;
    for (int tries = 0; tries < CLAIM_TRIES && octet == 0; ++tries) {
        const int candidate = octets(random);
        servers.clear();
        for (int server = 1; server <= SERVERS; ++server) {
            auto listener = std::make_unique<QTcpServer>();
            const QString address = QString::fromStdString(fmt::format("127.{}.{}.1", candidate, server));
            if (!listener->listen(QHostAddress{address}, PORT)) break;
            servers.push_back(std::move(listener));
        }
        if (std::ssize(servers) == SERVERS) octet = candidate;
    }
    if (octet == 0) servers.clear();
    for (const auto& server : servers) {
        QTcpServer* listener = server.get();
        const std::string host = listener->serverAddress().toString().toStdString();
        QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, listener, [this, listener, host] {
            while (QTcpSocket* socket = listener->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                if (!_tunnel_up(host) || _faults.strike("socks5", host)) {
                    socket->close();
                    continue;
                }
                auto session = std::make_shared<Session>(socket, [this] { return _internet.online(); });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [session] { session->on_bytes(); });
                if (socket->bytesAvailable() > 0) session->on_bytes();
            }
        });
    }
    claimed.set_value(octet);
    if (octet != 0) run_events_until(loop, _ending.get_token(), [] { return false; });
}

}  // namespace zephyn::sandbox
