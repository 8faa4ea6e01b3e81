// The sandbox's server as a real process on loopback, for tests that reach it as the built executable does: over
// HTTP, and through the relay that stands for the machine's tools. It ends with this object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "tests/harness/temp_folder.h"

namespace zephyn {

/// A program that the build puts beside the tests.
fs::path beside_tests(const fs::path& name);
/// A file or folder named from the tests' own folder: what the build puts there, or a folder of the checkout. The
/// build names such places this way, never by the checkout's own path, which would keep the compiler's cache from
/// serving another checkout.
fs::path from_tests_folder(const fs::path& relative);

class SandboxServerProcess {
public:
    /// Starts the server on `http_port` (0: a free one) and a free relay port, waits until it listens, and points the
    /// relays that children start from now on at it.
    explicit SandboxServerProcess(std::uint16_t http_port = 0);
    ~SandboxServerProcess();
    SandboxServerProcess(const SandboxServerProcess&) = delete;
    SandboxServerProcess& operator=(const SandboxServerProcess&) = delete;

    /// False once the server has ended, as it does at once when its port is taken.
    bool running() const { return !_server->exit_code().has_value(); }

    /// Whether the server listens at both its ports; false when it could not, as when its HTTP port was taken.
    bool listening() const;

    /// "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;

    /// What the program has left on the server's machine and at its backend; one entry saying so when the server
    /// does not answer.
    std::vector<std::string> leftovers() const;

    /// The relay that stands for `tool`, which reaches this server.
    std::string relayed(const std::string& tool) const;

private:
    std::uint16_t _http_port = 0;
    std::uint16_t _relay_port = 0;
    const TempFolder _world;
    const fs::path _tools = _world.path / "relay-tools";
    std::shared_ptr<ChildProcess> _server;
};

}  // namespace zephyn
