// The built executable as the desktop figures drive it: started and ended by the benchmark, with a per-user folder
// of the benchmark's own, and read through its log. Linux only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/process.h"
#include "tests/harness/desktop.h"
#include "tests/harness/sandbox_server.h"
#include "tests/harness/temp_folder.h"

namespace zephyn::bench {

/// A desktop of its own with a tray host, the sandbox's server at the address that the benchmark's build is made
/// for, and a per-user folder, which the clients started from now on use. Throws when the desktop cannot start.
struct ClientDesktop {
    ClientDesktop();

    /// Copies the client's log folder to a place of its own for `group` that outlives the benchmark, and names it.
    std::string keep_log(std::string_view group) const;

    VirtualDesktop desktop;
    const SandboxServerProcess sandbox;
    const TempFolder home;
};

/// Runs a group of figures on a desktop of its own. When they stop, the client's log is kept, and the failure that
/// goes on says where.
void on_client_desktop(std::string_view group, const std::function<void(const ClientDesktop&)>& figures);

/// Until `done()`, asked every 10 ms; false when the limit came first.
bool await(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds{60});

class Client {
public:
    explicit Client(const fs::path& home) : _home{home} {}
    ~Client() { stop(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::string log() const;
    /// How long the log is, to read on from there.
    std::size_t log_size() const;
    /// How often the log holds `text`; from `offset` on, when it is given.
    std::size_t count(std::string_view text, std::size_t offset = 0) const;

    void start();
    void stop();
    std::int64_t pid() const { return _process->pid(); }

    /// Until this start has shown the main window; false when it did not within the time.
    bool await_main_window(std::size_t shown_before) const;

private:
    fs::path _log_file() const;

    const fs::path _home;
    std::shared_ptr<ChildProcess> _process;
};

}  // namespace zephyn::bench
