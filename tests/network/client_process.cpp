#include "tests/network/client_process.h"

#include <csignal>
#include <stop_token>

#include <fmt/format.h>

#include "config/processes.h"
#include "sandbox/server/http_server.h"
#include "sandbox/server/relay_server.h"
#include "support/event_loop.h"
#include "support/files.h"
#include "tests/harness/sandbox_server.h"

namespace zephyn {
namespace {

constexpr auto STARTED_WITHIN = 10s;
constexpr auto ENDS_WITHIN = 10s;

}  // namespace

struct Loopback::Served {
    Event ready;
    Event failed;
    std::stop_source ending;
    quint16 http_port = 0;
    quint16 relay_port = 0;
};

Loopback::Loopback(sandbox::World& world) : _served{std::make_shared<Served>()} {
    // Its sockets are of the namespace of the thread that makes them: the PC's, as this thread's is.
    _thread = start_thread("Loopback", [&world, served = _served] {
        QEventLoop loop;
        sandbox::HttpServer http{world.internet};
        sandbox::RelayServer relay{world.machine, world.clock};
        if (!http.listen(0) || !relay.listen(0)) {
            served->failed.set();
            served->ready.set();
            return;
        }
        served->http_port = http.port();
        served->relay_port = relay.port();
        served->ready.set();
        run_events_until(loop, served->ending.get_token(), [] { return false; });
    });
    if (!_served->ready.wait(get_clock(), STARTED_WITHIN) || _served->failed.is_set()) {
        throw std::runtime_error{"the world cannot be served on loopback"};
    }
}

Loopback::~Loopback() {
    _served->ending.request_stop();
    _thread.join(get_clock());
}

std::string Loopback::backend_url() const {
    return fmt::format("http://127.0.0.1:{}", _served->http_port);
}

std::string Loopback::relay_address() const {
    return fmt::format("127.0.0.1:{}", _served->relay_port);
}

ClientProcess::ClientProcess(const Where& where, const std::string& access_token) {
    _child = get_process_runner().spawn(
        {path_text(beside_tests("network_client")), where.loopback.backend_url(), where.loopback.relay_address(),
         path_text(from_tests_folder("relay-tools")), path_text(from_tests_folder("ProxiFyre/ProxiFyre.exe")),
         path_text(where.folders.BASE_DIR), path_text(where.folders.USER_RUNTIME_ROOT.parent_path()),
         path_text(where.temp), path_text(where.browser_folder)},
        {.piped = true});
    // On its input rather than its command line, where every process could read it.
    send("token " + access_token);
}

void ClientProcess::send(const std::string& line) {
    _child->write(line + "\n");
}

std::optional<Json> ClientProcess::await(std::initializer_list<std::string_view> kinds, Duration limit) {
    const Instant deadline = get_clock().now() + limit;
    for (Instant now = get_clock().now(); now < deadline; now = get_clock().now()) {
        const ChildProcess::Line line = _child->read_line(deadline - now, {});
        if (line.status != ChildProcess::Line::Status::read) return std::nullopt;
        _transcript += line.bytes + "\n";
        std::optional<Json> parsed = parse_json(line.bytes);
        if (!parsed || !parsed->is_object()) continue;
        const Json& kind = member(*parsed, "kind");
        if (kind.is_string() && std::ranges::find(kinds, kind.get<std::string>()) != kinds.end()) return parsed;
    }
    return std::nullopt;
}

void ClientProcess::kill_now() {
    ::kill(static_cast<pid_t>(_child->pid()), SIGKILL);
    _child->wait(ENDS_WITHIN);
}

}  // namespace zephyn
