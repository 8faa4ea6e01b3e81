#include "tests/harness/sandbox_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <thread>

#include <fmt/format.h>

#include "platform/environment.h"
#include "support/http.h"
#include "support/json.h"

namespace zephyn {
namespace {

std::uint16_t free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

}  // namespace

fs::path beside_tests(const fs::path& name) {
    const fs::path self = platform::executable_path();
    return (self.parent_path() / name).replace_extension(self.extension());
}

SandboxServerProcess::SandboxServerProcess(std::uint16_t http_port)
    : _http_port{http_port != 0 ? http_port : free_port()}, _relay_port{free_port()} {
    _server = get_process_runner().spawn({path_text(beside_tests("zephyn-sandbox")), std::to_string(_http_port),
                                          path_text(_world.path), std::to_string(_relay_port)},
                                         {});
    qputenv("ZEPHYN_SANDBOX_RELAY", fmt::format("127.0.0.1:{}", _relay_port).c_str());
}

SandboxServerProcess::~SandboxServerProcess() {
    // The next server may want the same port, which this one holds until it has ended.
    _server->kill();
    _server->wait(10s);
}

bool SandboxServerProcess::listening(Duration limit) const {
    const auto answers = [](std::uint16_t port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (answers(_http_port) && answers(_relay_port)) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string SandboxServerProcess::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", _http_port, path);
}

std::vector<std::string> SandboxServerProcess::leftovers() const {
    HttpRequest request;
    request.url = url("/sandbox/leftovers");
    try {
        const HttpResponse response = get_http_client().send(request);
        const std::optional<Json> found = parse_json(response.body);
        if (response.status == 200 && found && found->is_array()) return found->get<std::vector<std::string>>();
    } catch (const HttpError&) {
    }
    return {"no answer from the sandbox"};
}

std::string SandboxServerProcess::relayed(const std::string& tool) {
    return path_text(beside_tests(fs::path{"relay-tools"} / tool));
}

}  // namespace zephyn
