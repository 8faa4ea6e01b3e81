// Linux network namespaces for the real-network tests, and the processes that run in them. Every process is ended by
// the object that started it, by its id; each also dies with the thread that started it (PR_SET_PDEATHSIG), so that
// a crashed test leaves none behind. Any thread, unless a function says otherwise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zephyn::realnet {

/// Why no rig can be built on this machine (not root, no namespaces, no TUN device, a tool missing, also one of
/// `more_tools`); empty when it can.
std::string unavailable_reason(const std::vector<std::string>& more_tools = {});

/// A process of ours. Ending it, or destroying this, kills it and reaps it.
class Child {
public:
    /// `input` is the write end of its standard input when it has one, closed when it ends.
    explicit Child(pid_t pid, int input = -1) : _pid{pid}, _input{input} {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    pid_t pid() const { return _pid; }
    bool running();
    /// SIGKILL, then waits for it.
    void end();

private:
    pid_t _pid;
    int _input;
    bool _reaped = false;
};

struct Launch {
    std::vector<std::string> command;
    /// The network namespace to run in; the starting thread's when negative.
    int netns = -1;
    /// The group the process runs as, which the packet filter tells programs apart by.
    std::optional<gid_t> group;
    /// Where its standard output and error go; nowhere when empty.
    std::string log_file;
    /// Its standard input is a pipe that stays open while it runs, for a program that reads commands there and ends
    /// when its input does; otherwise it reads nothing.
    bool open_input = false;
};

std::unique_ptr<Child> spawn(const Launch& launch);
/// Runs a command to its end and returns what it printed; throws std::runtime_error with that when it fails.
std::string run(const std::vector<std::string>& command, int netns = -1, std::optional<gid_t> group = std::nullopt);

/// A network namespace of its own, kept by a sleeping child process, with its loopback up.
class Namespace {
public:
    Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;
    ~Namespace();

    int fd() const { return _fd; }
    pid_t pid() const { return _holder->pid(); }
    std::string run(const std::vector<std::string>& command) const { return realnet::run(command, _fd); }
    std::unique_ptr<Child> spawn(Launch launch) const;
    /// Moves the calling thread into it, for good.
    void enter() const;

private:
    std::unique_ptr<Child> _holder;
    int _fd = -1;
};

/// A fresh network namespace for the calling thread, and for every thread and process it starts, until this goes;
/// then the thread returns to the namespace it had.
class OwnNamespace {
public:
    OwnNamespace();
    OwnNamespace(const OwnNamespace&) = delete;
    OwnNamespace& operator=(const OwnNamespace&) = delete;
    ~OwnNamespace();

    int fd() const { return _fd; }

private:
    int _previous = -1;
    int _fd = -1;
};

}  // namespace zephyn::realnet
