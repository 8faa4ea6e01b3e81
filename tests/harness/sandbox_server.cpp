#include "tests/harness/sandbox_server.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "config/processes.h"
#include "platform/environment.h"
#include "support/http.h"
#include "support/json.h"
#include "support/text.h"

namespace zephyn {

fs::path beside_tests(const fs::path& name) {
    const fs::path self = platform::executable_path();
    return (self.parent_path() / name).replace_extension(self.extension());
}

fs::path from_tests_folder(const fs::path& relative) {
    return (platform::executable_path().parent_path() / relative).lexically_normal();
}

SandboxServerProcess::SandboxServerProcess(std::uint16_t http_port) {
    // The server takes free ports itself and names them once it listens: a port picked here and handed over could
    // be taken by a test beside this one in between. A fixed port may be held for a moment, by a server that is
    // ending or by a connection that the system gave it as its own port, so it is asked for again for a while.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        _server = get_process_runner().spawn(
            {path_text(beside_tests("zephyn-sandbox")), std::to_string(http_port), path_text(_world.path), "0"},
            {.piped = true});
        const ChildProcess::Line line = _server->read_line(30s, {});
        const std::vector<std::string> ports = split_words(line.bytes);
        if (line.status == ChildProcess::Line::Status::read && ports.size() == 2) {
            _http_port = static_cast<std::uint16_t>(parse_integer(ports[0]).value_or(0));
            _relay_port = static_cast<std::uint16_t>(parse_integer(ports[1]).value_or(0));
            break;
        }
        std::this_thread::sleep_for(250ms);
    } while (http_port != 0 && std::chrono::steady_clock::now() < deadline);
    const std::string address = fmt::format("127.0.0.1:{}", _relay_port);
    qputenv("ZEPHYN_SANDBOX_RELAY", address.c_str());
    // The client's children get the system's variables alone, so this server's relays also find it beside them.
    create_folders(_tools);
    for (const auto& entry : fs::directory_iterator{from_tests_folder("relay-tools")}) {
        fs::copy_file(entry.path(), _tools / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    write_file(_tools / "zephyn-relay.address", address);
}

SandboxServerProcess::~SandboxServerProcess() {
    // The next server may want the same port, which this one holds until it has ended.
    _server->kill();
    _server->wait(10s);
}

bool SandboxServerProcess::listening() const {
    return _http_port != 0 && _relay_port != 0 && running();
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

std::string SandboxServerProcess::relayed(const std::string& tool) const {
    return path_text(_tools / tool);
}

}  // namespace zephyn
