// The sandbox's machine offered to real child processes: each connection is one relay (sandbox/relay/relay.cpp),
// standing in for one run of a tool. Runs on the thread that made it, which must run a Qt event loop.
#pragma once

#include <QTcpServer>

#include "sandbox/machine/machine.h"

namespace zephyn::sandbox {

class RelayServer final : public QObject {
public:
    /// Starts each relayed tool on `machine`; its streams are pumped on threads of their own.
    RelayServer(Machine& machine, Clock& clock);

    /// False when the port is taken; 0 takes a free one.
    bool listen(quint16 port);
    quint16 port() const { return _server.serverPort(); }

protected:
    bool event(QEvent* event) override;

private:
    struct Connection;

    void _accept();
    /// Starts the tool that the relay asked for, and pumps its output to the relay until it ends.
    void _start(QTcpSocket* socket, Connection& relay);

    Machine& _machine;
    Clock& _clock;
    QTcpServer _server;
};

}  // namespace zephyn::sandbox
