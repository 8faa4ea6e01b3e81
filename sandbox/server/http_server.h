// The sandbox's world offered over real HTTP on loopback, so that the built executable meets it as it would meet the
// internet. UI-less; runs on the thread that made it, which must run a Qt event loop.
#pragma once

#include <QTcpServer>

#include "support/http.h"

namespace zephyn::sandbox {

class HttpServer final : public QObject {
public:
    /// Hands every request to `world`, each on a thread of its own, since a service may stall on purpose.
    explicit HttpServer(HttpClient& world);

    /// False when the port is taken; 0 takes a free one.
    bool listen(quint16 port);
    quint16 port() const { return _server.serverPort(); }

protected:
    bool event(QEvent* event) override;

private:
    void _accept();

    HttpClient& _world;
    QTcpServer _server;
};

}  // namespace zephyn::sandbox
