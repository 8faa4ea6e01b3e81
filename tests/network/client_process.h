// The client as a process of its own (programs/client.cpp), against this test's world: the world's backend and
// machine are offered on the PC's loopback, as `./dev run` offers the sandbox to the built executable, so that
// killing the process with SIGKILL leaves the machine as a killed program leaves it. Made on the thread that is in
// the PC's namespace, after the real network; the loopback must outlive every client and every tool they ran.
#pragma once

#include <QEventLoop>
#include <memory>
#include <optional>
#include <string>

#include "sandbox/world.h"
#include "support/json.h"
#include "support/process.h"
#include "support/thread.h"

namespace zephyn {

class Loopback {
public:
    explicit Loopback(sandbox::World& world);
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;
    /// Stops serving; the caller has waited for every relayed tool to end.
    ~Loopback();

    std::string backend_url() const;
    std::string relay_address() const;

private:
    struct Served;
    std::shared_ptr<Served> _served;
    Thread _thread;
};

class ClientProcess {
public:
    struct Where {
        const Loopback& loopback;
        const Folders& folders;
        std::filesystem::path temp;
        std::filesystem::path browser_folder;
    };
    /// Starts it and hands it the access token.
    ClientProcess(const Where& where, const std::string& access_token);
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;
    /// Kills it, if it still runs.
    ~ClientProcess() = default;

    std::int64_t pid() const { return _child->pid(); }
    void send(const std::string& line);
    /// The next line of one of these kinds (a controller event's kind, "done" or "cleaned"), skipping the others;
    /// nothing when the process ends or the limit passes first.
    std::optional<Json> await(std::initializer_list<std::string_view> kinds, Duration limit = 90s);
    /// Every line it has written so far, for a failure's message.
    const std::string& transcript() const { return _transcript; }
    /// SIGKILL, by its id, and waits for it to be gone.
    void kill_now();

private:
    std::shared_ptr<ChildProcess> _child;
    std::string _transcript;
};

}  // namespace zephyn
