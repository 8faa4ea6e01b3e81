#include "core/firewall/socks5.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <chrono>
#include <optional>
#include <vector>

#include "support/text.h"

namespace zephyn {
namespace {

using std::chrono::steady_clock;

/// The real time, since the peer is a real socket; waited for in slices so that `stop` is heard.
constexpr int SLICE_MS = 50;

class Connection {
public:
    Connection(double timeout, std::stop_token stop)
        : _timeout{std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>{timeout})},
          _stop{std::move(stop)} {
        // The probe is of this server itself, never of a proxy that the system names; and the system's proxy lookup
        // (libproxy on Linux) is not safe from several threads at once.
        _socket.setProxy(QNetworkProxy::NoProxy);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() { _socket.abort(); }

    bool open(const std::string& host, int port) {
        if (port < 0 || port > 65535) return false;
        _socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
        return _wait([&](int ms) { return _socket.waitForConnected(ms); });
    }

    bool send(const std::string& bytes) {
        if (_socket.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            return false;
        }
        return _wait([&](int ms) { return _socket.bytesToWrite() == 0 || _socket.waitForBytesWritten(ms); });
    }

    /// What one receive gives, at most `most` octets; nothing on a time-out or an error.
    std::optional<std::string> receive(qint64 most) {
        if (_socket.bytesAvailable() == 0 && !_wait([&](int ms) { return _socket.waitForReadyRead(ms); })) {
            return std::nullopt;
        }
        const QByteArray bytes = _socket.read(most);
        return bytes.toStdString();
    }

private:
    /// Waits until `step` succeeds, the time-out passes, the socket fails or `stop` trips.
    template <typename Step>
    bool _wait(Step step) {
        const auto deadline = steady_clock::now() + _timeout;
        while (!_stop.stop_requested()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) return false;
            if (step(static_cast<int>(std::min<std::int64_t>(left.count(), SLICE_MS)))) return true;
            if (_socket.error() != QAbstractSocket::SocketTimeoutError) return false;
        }
        return false;
    }

    const steady_clock::duration _timeout;
    const std::stop_token _stop;
    QTcpSocket _socket;
};

const std::string GREETING{"\x05\x01\x00", 3};

bool greeted(Connection& connection, const std::string& host, int port) {
    if (!connection.open(host, port) || !connection.send(GREETING)) return false;
    const auto reply = connection.receive(2);
    return reply && *reply == std::string{"\x05\x00", 2};
}

std::optional<std::vector<char>> ipv4_octets(const std::string& address) {
    const std::vector<std::string> parts = split(address, ".");
    if (parts.size() != 4) return std::nullopt;
    std::vector<char> octets;
    for (const std::string& part : parts) {
        const auto number = parse_integer(part);
        if (!number || *number < 0 || *number > 255) return std::nullopt;
        octets.push_back(static_cast<char>(*number));
    }
    return octets;
}

}  // namespace

bool is_socks5_reachable(const std::string& host, int port, double timeout, std::stop_token stop) {
    Connection connection{timeout, std::move(stop)};
    return greeted(connection, host, port);
}

bool socks5_egress_ok(const std::string& host, int port, double timeout, const std::string& test_host, int test_port,
                      std::stop_token stop) {
    Connection connection{timeout, std::move(stop)};
    if (!greeted(connection, host, port)) return false;
    const auto octets = ipv4_octets(test_host);
    if (!octets || test_port < 0 || test_port > 65535) return false;
    std::string request{"\x05\x01\x00\x01", 4};
    request.append(octets->begin(), octets->end());
    request += static_cast<char>((test_port >> 8) & 0xFF);
    request += static_cast<char>(test_port & 0xFF);
    if (!connection.send(request)) return false;
    const auto reply = connection.receive(4);
    return reply && reply->size() >= 2 && reply->substr(0, 2) == std::string{"\x05\x00", 2};
}

}  // namespace zephyn
