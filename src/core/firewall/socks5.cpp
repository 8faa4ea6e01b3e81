#include "core/firewall/socks5.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

#include "support/event_loop.h"
#include "support/scope_guard.h"
#include "support/text.h"

namespace zephyn {
namespace {

/// A probe's socket, on the real clock since the peer is a real socket. Each step is waited for once, on this thread's
/// events: Qt's blocking waits give up the connection attempt when they time out, so they cannot be sliced to hear a
/// stop, and a stop interrupts the wait from the stopping thread instead.
class Connection {
public:
    Connection(double timeout, std::stop_token stop)
        : _timeout{std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>{timeout})},
          _stop{std::move(stop)} {
        // The probe is of this server itself, never of a proxy that the system names; and the system's proxy lookup
        // (libproxy on Linux) is not safe from several threads at once.
        _socket.setProxy(QNetworkProxy::NoProxy);
        _step_over.setSingleShot(true);
        _step_over.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_step_over, &QTimer::timeout, &_loop, &QEventLoop::quit);
        QObject::connect(&_socket, &QTcpSocket::connected, &_loop, &QEventLoop::quit);
        QObject::connect(&_socket, &QTcpSocket::bytesWritten, &_loop, &QEventLoop::quit);
        QObject::connect(&_socket, &QTcpSocket::readyRead, &_loop, &QEventLoop::quit);
        QObject::connect(&_socket, &QTcpSocket::stateChanged, &_loop, &QEventLoop::quit);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() { _socket.abort(); }

    bool open(const std::string& host, int port) {
        if (port < 0 || port > 65535) return false;
        _socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
        return _wait([&] { return _socket.state() == QAbstractSocket::ConnectedState; });
    }

    bool send(const std::string& bytes) {
        if (_socket.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            return false;
        }
        return _wait([&] { return _socket.bytesToWrite() == 0; });
    }

    /// What one receive gives, at most `most` octets; nothing on a time-out or an error.
    std::optional<std::string> receive(qint64 most) {
        if (!_wait([&] { return _socket.bytesAvailable() > 0; })) return std::nullopt;
        const QByteArray bytes = _socket.read(most);
        return bytes.toStdString();
    }

private:
    /// Runs this thread's events until `done()`, the time-out passes, the socket fails (a refusal, a reset, a close)
    /// or `stop` trips. Every event that can change the answer quits the loop's pass, and the answer is asked again.
    template <typename Done>
    bool _wait(Done done) {
        _step_over.start(_timeout);
        const ScopeGuard stop_timer{[this] { _step_over.stop(); }};
        bool answered = false;
        run_events_until(_loop, _stop, [&] {
            answered = done();
            return answered || !_step_over.isActive() || _socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answered;
    }

    const std::chrono::milliseconds _timeout;
    const std::stop_token _stop;
    /// First: a thread that Qt did not start has no event dispatcher until an event loop is made on it.
    QEventLoop _loop;
    QTimer _step_over;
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
