// The sandbox as a server: the simulated backend on 127.0.0.1, for the built executable. It keeps its world in the
// folder named on the command line and runs until it is ended. Given a relay port, it also runs the relayed tools of
// real child processes on its machine. A port of 0 takes a free one; once it listens, it prints its ports on one line
// of standard output, so that a caller never has to guess a free port that another may take first.
#include <QCoreApplication>
#include <iostream>

#include "sandbox/server/http_server.h"
#include "sandbox/server/relay_server.h"
#include "sandbox/world.h"
#include "support/json.h"
#include "support/log.h"
#include "support/text.h"

int main(int argc, char** argv) {
    using namespace zephyn;
    const QCoreApplication application{argc, argv};
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3 && arguments.size() != 4) {
        std::cerr << "usage: zephyn-sandbox <port> <folder> [relay-port]\n";
        return 2;
    }
    configure_log({stderr_log_sink()}, "INFO");
    const auto port = parse_integer(arguments[1].toStdString());
    sandbox::World world{get_clock(), arguments[2].toStdString()};
    world.functions.add_demo_servers();
    // What the program has left behind, for the tests that drive it as a user does.
    world.internet.serve("/sandbox/leftovers", [&world](const HttpRequest&, const std::stop_token&) {
        return HttpResponse{200, write_json(world.leftovers(APP_ID, sandbox::AuthService::DEMO_USER_ID))};
    });
    sandbox::HttpServer server{world.internet};
    if (!port || !server.listen(static_cast<quint16>(*port))) {
        std::cerr << "zephyn-sandbox: cannot listen on 127.0.0.1:" << arguments[1].toStdString() << '\n';
        return 1;
    }
    sandbox::RelayServer relay{world.machine, world.clock};
    if (arguments.size() == 4) {
        const auto relay_port = parse_integer(arguments[3].toStdString());
        if (!relay_port || !relay.listen(static_cast<quint16>(*relay_port))) {
            std::cerr << "zephyn-sandbox: cannot listen on 127.0.0.1:" << arguments[3].toStdString() << '\n';
            return 1;
        }
        std::cerr << "zephyn-sandbox: relaying tools on 127.0.0.1:" << relay.port() << '\n';
    }
    std::cerr << "zephyn-sandbox: serving on 127.0.0.1:" << server.port() << ", demo account "
              << sandbox::AuthService::DEMO_EMAIL << " / " << sandbox::AuthService::DEMO_PASSWORD << '\n';
    std::cout << server.port() << ' ' << relay.port() << std::endl;
    return QCoreApplication::exec();
}
