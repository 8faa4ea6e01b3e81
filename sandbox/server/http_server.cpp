#include "sandbox/server/http_server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTcpSocket>

#include <fmt/format.h>

#include "support/cancel.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn::sandbox {
namespace {

/// A request larger than this is no client of ours: the largest are the speed test's uploads, of up to 16 MiB, which
/// the real servers take up to 20 MiB of.
constexpr qsizetype MAX_REQUEST_BYTES = 20 << 20;

/// The request, once all of it has arrived.
std::optional<HttpRequest> parse_request(const QByteArray& bytes, quint16 port) {
    const qsizetype head_end = bytes.indexOf("\r\n\r\n");
    if (head_end < 0) return std::nullopt;
    const std::vector<std::string> lines = split(bytes.left(head_end).toStdString(), "\r\n");
    const std::vector<std::string> words = split_words(lines.at(0));
    if (words.size() != 3) return std::nullopt;

    HttpRequest request{.method = words[0], .url = fmt::format("http://127.0.0.1:{}{}", port, words[1])};
    std::size_t length = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        const std::string name = trim(lines[i].substr(0, colon));
        const std::string value = trim(lines[i].substr(colon + 1));
        if (equal_ignoring_case(name, "Content-Length")) length = parse_integer(value).value_or(0);
        request.headers[name] = value;
    }
    const qsizetype body_start = head_end + 4;
    if (bytes.size() - body_start < static_cast<qsizetype>(length)) return std::nullopt;
    request.body = bytes.mid(body_start, static_cast<qsizetype>(length)).toStdString();
    return request;
}

/// Bytes of an answer on their way from a worker to the thread of the server, which alone may touch the socket; the
/// last of them close the connection.
struct Reply final : QEvent {
    Reply(QPointer<QTcpSocket> to, QByteArray answer, bool last)
        : QEvent{TYPE}, target{std::move(to)}, bytes{std::move(answer)}, closes{last} {}

    static constexpr QEvent::Type TYPE = QEvent::User;
    QPointer<QTcpSocket> target;
    QByteArray bytes;
    bool closes;
};

QByteArray to_bytes(const HttpResponse& response) {
    std::string head = fmt::format("HTTP/1.1 {} Sandbox\r\nContent-Type: application/json\r\nContent-Length: {}\r\n",
                                   response.status, response.body.size());
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    head += "Connection: close\r\n\r\n";
    return QByteArray::fromStdString(head + response.body);
}

/// The head of an answer whose body goes out as it is made, and ends where the connection does.
const QByteArray STREAM_HEAD{
    "HTTP/1.1 200 Sandbox\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"};

}  // namespace

HttpServer::HttpServer(HttpClient& world) : _world{world} {
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::_accept);
}

bool HttpServer::listen(quint16 port) {
    return _server.listen(QHostAddress::LocalHost, port);
}

void HttpServer::_accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received = QByteArray{}]() mutable {
            received += socket->readAll();
            if (received.size() > MAX_REQUEST_BYTES) return socket->abort();
            const auto request = parse_request(received, _server.serverPort());
            if (!request) return;
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            // The client's going away ends the work for it, as a real server stops sending to a closed connection.
            auto gone = std::make_shared<std::stop_source>();
            connect(socket, &QTcpSocket::disconnected, socket, [gone] { gone->request_stop(); });
            start_thread("sandbox-request", [this, request = *request, target = QPointer<QTcpSocket>{socket}, gone] {
                // A service that counts out a large answer as it goes (the speed test's downloads) has it sent the
                // same way, as a real server streams it: whole, it would reach the client only at its end. The bytes
                // themselves are filler; on loopback nothing compresses them.
                HttpRequest streamed = request;
                bool streaming = false;
                std::int64_t written = 0;
                streamed.on_received = [&](std::int64_t so_far) {
                    QByteArray bytes = streaming ? QByteArray{} : STREAM_HEAD;
                    streaming = true;
                    bytes.append(QByteArray(static_cast<qsizetype>(so_far - written), '\0'));
                    written = so_far;
                    QCoreApplication::postEvent(this, new Reply{target, std::move(bytes), false});
                };
                HttpResponse response;
                try {
                    response = _world.send(streamed, gone->get_token());
                } catch (const HttpError&) {
                    response = {503, R"({"error": "no connection"})"};
                } catch (const Cancelled&) {
                    return;
                }
                QByteArray last = streaming ? QByteArray::fromStdString(response.body) : to_bytes(response);
                QCoreApplication::postEvent(this, new Reply{target, std::move(last), true});
            });
        });
    }
}

bool HttpServer::event(QEvent* event) {
    if (event->type() != Reply::TYPE) return QObject::event(event);
    const auto& reply = static_cast<Reply&>(*event);
    if (reply.target) {
        reply.target->write(reply.bytes);
        if (reply.closes) reply.target->disconnectFromHost();
    }
    return true;
}

}  // namespace zephyn::sandbox
