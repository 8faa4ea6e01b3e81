#include "sandbox/server/relay_server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTcpSocket>

#include "support/files.h"
#include "support/thread.h"

namespace zephyn::sandbox {
namespace {

/// A frame larger than this is no relay of ours.
constexpr std::uint32_t MAX_FRAME_BYTES = 64 << 20;
constexpr int FRAME_HEAD = 5;
/// The exit code of a tool that the machine does not have, as a shell would give it.
constexpr int NOT_FOUND = 127;

QByteArray frame(char type, std::string_view bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    QByteArray framed;
    framed.reserve(FRAME_HEAD + static_cast<qsizetype>(size));
    framed.append(type);
    for (const int shift : {24, 16, 8, 0}) framed.append(static_cast<char>(size >> shift));
    framed.append(bytes.data(), static_cast<qsizetype>(size));
    return framed;
}

std::uint32_t big_endian(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

QByteArray exit_frame(int code) {
    const auto value = static_cast<std::uint32_t>(code);
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                          static_cast<char>(value)};
    return frame('X', {bytes, sizeof bytes});
}

/// Frames on their way from a pump to the thread of the server, which alone may touch the socket.
struct Frames final : QEvent {
    Frames(QPointer<QTcpSocket> to, QByteArray framed)
        : QEvent{TYPE}, target{std::move(to)}, bytes{std::move(framed)} {}

    static constexpr QEvent::Type TYPE = QEvent::User;
    QPointer<QTcpSocket> target;
    QByteArray bytes;
};

}  // namespace

/// One relay, as far as it has come.
struct RelayServer::Connection {
    QByteArray received;
    Arguments command;
    std::string working_dir;
    std::optional<std::int64_t> pid;
    std::shared_ptr<Process> process;
    bool answered = false;
};

RelayServer::RelayServer(Machine& machine, Clock& clock) : _machine{machine}, _clock{clock} {
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &RelayServer::_accept);
}

bool RelayServer::listen(quint16 port) {
    return _server.listen(QHostAddress::LocalHost, port);
}

void RelayServer::_accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        const auto connection = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::disconnected, socket, [socket, connection] {
            // The relay is gone, and nobody is left to hear the tool.
            if (connection->process) connection->process->kill();
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
            Connection& relay = *connection;
            relay.received += socket->readAll();
            // Once the answer is on its way out, whatever else the relay says changes nothing.
            if (relay.answered) return relay.received.clear();
            while (relay.received.size() >= FRAME_HEAD) {
                const std::uint32_t size = big_endian(relay.received.constData() + 1);
                if (size > MAX_FRAME_BYTES) return socket->abort();
                if (relay.received.size() < FRAME_HEAD + static_cast<qsizetype>(size)) return;
                const char type = relay.received.at(0);
                const std::string bytes = relay.received.mid(FRAME_HEAD, size).toStdString();
                relay.received.remove(0, FRAME_HEAD + static_cast<qsizetype>(size));
                if (type == 'A' && !relay.process) {
                    relay.command.push_back(bytes);
                } else if (type == 'D' && !relay.process) {
                    relay.working_dir = bytes;
                } else if (type == 'P' && !relay.process && !bytes.empty() &&
                           bytes.find_first_not_of("0123456789") == std::string::npos && bytes.size() < 12) {
                    relay.pid = std::stoll(bytes);
                } else if (type == 'S' && !relay.process && !relay.command.empty()) {
                    _start(socket, relay);
                    if (!relay.process) return;
                } else if (type == 'I' && relay.process) {
                    relay.process->in.write(bytes);
                } else if (type == 'C' && relay.process) {
                    relay.process->in.close();
                } else {
                    return socket->abort();
                }
            }
        });
    }
}

void RelayServer::_start(QTcpSocket* socket, Connection& relay) {
    try {
        relay.process = _machine.start(relay.command, to_path(relay.working_dir), relay.pid);
    } catch (const SpawnError& error) {
        socket->write(frame('E', std::string{error.what()} + "\n") + exit_frame(NOT_FOUND));
        relay.answered = true;
        return;
    }
    const QPointer<QTcpSocket> target{socket};
    const auto pump = [this, target](Pipe& pipe, char type) {
        for (std::string bytes; !(bytes = pipe.read_some()).empty();) {
            QCoreApplication::postEvent(this, new Frames{target, frame(type, bytes)});
        }
    };
    const std::shared_ptr<Process> process = relay.process;
    const Thread errors = start_thread("relay-err", [pump, process] { pump(process->err, 'E'); });
    start_thread("relay-out", [this, target, pump, process, errors] {
        pump(process->out, 'O');
        errors.join(_clock);
        process->wait(FOREVER);
        QCoreApplication::postEvent(this, new Frames{target, exit_frame(*process->exit_code())});
    });
}

bool RelayServer::event(QEvent* event) {
    if (event->type() != Frames::TYPE) return QObject::event(event);
    const auto& frames = static_cast<Frames&>(*event);
    // The relay hangs up once it has the exit code: a socket closed with a frame of input still unread would be
    // reset, and the reset could overtake the last frames on their way.
    if (frames.target) frames.target->write(frames.bytes);
    return true;
}

}  // namespace zephyn::sandbox
