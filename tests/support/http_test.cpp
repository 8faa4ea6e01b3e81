#include "support/http.h"

#include <QEventLoop>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "support/cancel.h"

namespace zephyn {
namespace {

// A certificate that no authority signed, for 127.0.0.1. It is good for a hundred years and protects nothing.
constexpr const char* SELF_SIGNED_CERTIFICATE = R"(
-----BEGIN CERTIFICATE-----
MIIBmjCCAUGgAwIBAgIUYm/SLP5Mys2jaHW/JFUo8Oq8b2YwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIyOTAyNDUyN1oYDzIxMjYxMjA1
MDI0NTI3WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAT8cdUX9LVoJehixLW4xCBvLDziWf6GBzhX+YtyDngJtoIxgU3FkJ3w
bhMsrSGcZZZ16ZfIY6XpAmnSvafuprkNo28wbTAdBgNVHQ4EFgQUChcw7VzxwHQW
DFwdM7PE1rS99PUwHwYDVR0jBBgwFoAUChcw7VzxwHQWDFwdM7PE1rS99PUwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDRwAwRAIgai0ar6MUoVi5tSK8d+x0Q/MIiLsLsWgiK6WpPgI/UEICIEPa
Kd0F+XpIeRbshFKt3XSF8oMq9YJGYtp1X7ofkfFn
-----END CERTIFICATE-----
)";
constexpr const char* SELF_SIGNED_KEY = R"(
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgm51lhj7/asA2Wbgv
193gsbAPM1mHty0t2b/Oxv14MCihRANCAAT8cdUX9LVoJehixLW4xCBvLDziWf6G
BzhX+YtyDngJtoIxgU3FkJ3wbhMsrSGcZZZ16ZfIY6XpAmnSvafuprkN
-----END PRIVATE KEY-----
)";

/// How the loopback server treats a request.
enum class Manner {
    /// Answers 404 with a body.
    refuse,
    /// Reads the request and then says nothing.
    stall,
};

/// An HTTP server on loopback, on a thread of its own, that treats every request the same way.
class LoopbackServer {
public:
    explicit LoopbackServer(Manner manner, bool tls = false) {
        std::promise<quint16> listening;
        _thread = std::jthread{[&, manner, tls](std::stop_token stop) { _serve(manner, tls, listening, stop); }};
        _port = listening.get_future().get();
    }

    std::string url(const char* scheme = "http") const { return fmt::format("{}://127.0.0.1:{}/x", scheme, _port); }

private:
    static void _serve(Manner manner, bool tls, std::promise<quint16>& listening, const std::stop_token& stop) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop.stop_requested()) loop.quit();
        });
        poll.start(10);
        QSslServer secure;
        QTcpServer plain;
        QTcpServer& server = tls ? secure : plain;
        if (tls) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate{SELF_SIGNED_CERTIFICATE});
            configuration.setPrivateKey(QSslKey{SELF_SIGNED_KEY, QSsl::Ec});
            secure.setSslConfiguration(configuration);
        }
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &loop, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, manner] {
                if (!socket->readAll().contains("\r\n\r\n") || manner == Manner::stall) return;
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\nConnection: close\r\n\r\nmissing");
                socket->disconnectFromHost();
            });
        });
        server.listen(QHostAddress::LocalHost);
        listening.set_value(server.serverPort());
        loop.exec();
    }

    quint16 _port = 0;
    std::jthread _thread;
};

TEST(Http, AnyStatusIsAnAnswer) {
    const LoopbackServer server{Manner::refuse};
    const HttpResponse response = get_http_client().send({.method = "POST", .url = server.url(), .body = "{}"});
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "missing");
}

TEST(Http, NoAnswerIsAnError) {
    const auto port = [] {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        return closed.serverPort();
    }();
    EXPECT_THROW(get_http_client().send({.url = fmt::format("http://127.0.0.1:{}/", port)}), HttpError);

    const LoopbackServer silent{Manner::stall};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(get_http_client().send({.url = silent.url(), .timeout = 300ms}), HttpError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Http, AStopEndsARequestAtOnce) {
    const LoopbackServer silent{Manner::stall};
    std::stop_source stop;
    std::jthread stopper{[&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    }};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(get_http_client().send({.url = silent.url(), .timeout = 60s}, stop.get_token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Http, AnUntrustedCertificateGetsNoRequest) {
    const LoopbackServer server{Manner::refuse, /*tls=*/true};
    try {
        get_http_client().send({.url = server.url("https")});
        ADD_FAILURE() << "The request went through";
    } catch (const HttpError& failure) {
        EXPECT_THAT(failure.what(), testing::HasSubstr("SSL handshake failed"));
    }
}

TEST(Http, AHeaderValueCannotAddHeaders) {
    const LoopbackServer server{Manner::refuse};
    const HttpRequest request{.url = server.url(), .headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}}};
    EXPECT_THROW(get_http_client().send(request), HttpError);
}

}  // namespace
}  // namespace zephyn
