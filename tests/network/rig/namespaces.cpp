/*
 * Starts and ends child processes and makes Linux network namespaces for them to run in. Each
 * launch goes through fork and become(), which prepares the child with system calls and then
 * executes the program; run() waits and returns its output, while spawn() hands back a Child that
 * owns the process. Namespace forks a holder process that unshares and sleeps, and keeps a
 * descriptor that later children enter by setns(). OwnNamespace moves the calling thread itself
 * and keeps the old descriptor for the way back. Failures come out as exceptions, which
 * unavailable_reason() turns into text.
 */
#include "tests/network/rig/namespaces.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zephyn::realnet {
namespace {

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error{what + ": " + std::strerror(errno)};
}

// The pointers lead into the strings of `command`, which has to outlive the result. Callers build
// this before fork(), because allocating memory in the child of a threaded process can deadlock.
std::vector<char*> argv_of(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    return argv;
}

/// In the child between fork and exec: only system calls.
[[noreturn]] void become(const std::vector<char*>& argv, int netns, std::optional<gid_t> group, int out, int in = -1) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (netns >= 0 && setns(netns, CLONE_NEWNET) != 0) _exit(126);
    if (group) {
        const gid_t groups[] = {*group};
        // The raw calls change this process alone, which is all there is after a fork.
        if (syscall(SYS_setgroups, 1, groups) != 0 || syscall(SYS_setresgid, *group, *group, *group) != 0) _exit(126);
    }
    const int null = open("/dev/null", O_RDWR);
    // dup2() gives copies without the close-on-exec flag, so the standard streams survive execvp()
    // while the pipe and log descriptors they came from close.
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(out >= 0 ? out : null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
}

bool tool_found(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
        if (access((std::string{folder} + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

/// Loopback up, and addresses usable at once: duplicate detection would hold IPv6 back for a second or two on
/// links where no duplicate can be.
void prepare(int netns) {
    run({"ip", "link", "set", "lo", "up"}, netns);
    run({"sysctl", "-qw", "net.ipv6.conf.all.accept_dad=0", "net.ipv6.conf.default.accept_dad=0"}, netns);
}

}  // namespace

std::string unavailable_reason(const std::vector<std::string>& more_tools) {
    if (geteuid() != 0) return "the real network needs root";
    std::vector<std::string> tools{"ip", "nft", "wg", "wireguard-go", "microsocks", "redsocks"};
    tools.insert(tools.end(), more_tools.begin(), more_tools.end());
    for (const std::string& tool : tools) {
        if (!tool_found(tool)) return fmt::format("{} is not installed (./dev test installs it)", tool);
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "there is no TUN device";
    try {
        // A trial of the whole path: fork, unshare, setns and a command inside. What the kernel or
        // a container refuses shows up here as the reason, not in the middle of a test.
        const Namespace probe;
        probe.run({"ip", "link", "show", "lo"});
    } catch (const std::exception& error) {
        return std::string{"no network namespace can be made: "} + error.what();
    }
    return {};
}

bool Child::running() {
    if (_reaped) return false;
    int status = 0;
    // waitpid() returns 0 while the process lives. Once it is reaped the kernel may give its id to
    // another process, so `_reaped` keeps end() from killing a stranger.
    if (waitpid(_pid, &status, WNOHANG) == _pid) _reaped = true;
    return !_reaped;
}

void Child::end() {
    if (_input >= 0) close(_input);
    _input = -1;
    if (_reaped) return;
    kill(_pid, SIGKILL);
    int status = 0;
    while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _reaped = true;
}

std::unique_ptr<Child> spawn(const Launch& launch) {
    const std::vector<char*> argv = argv_of(launch.command);
    int out = -1;
    if (!launch.log_file.empty()) {
        out = open(launch.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out < 0) throw system_error("cannot open " + launch.log_file);
    }
    std::array<int, 2> input{-1, -1};
    // Close-on-exec keeps the write end out of other children. A copy held there would keep this
    // program's input open after end() has closed ours.
    if (launch.open_input && pipe2(input.data(), O_CLOEXEC) != 0) throw system_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) become(argv, launch.netns, launch.group, out, input[0]);
    if (out >= 0) close(out);
    if (input[0] >= 0) close(input[0]);
    if (pid < 0) {
        if (input[1] >= 0) close(input[1]);
        throw system_error("fork");
    }
    return std::make_unique<Child>(pid, input[1]);
}

std::string run(const std::vector<std::string>& command, int netns, std::optional<gid_t> group) {
    const std::vector<char*> argv = argv_of(command);
    std::array<int, 2> pipe_ends{};
    if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) throw system_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // The write end must survive exec: become() duplicates it onto the standard streams.
        become(argv, netns, group, pipe_ends[1]);
    }
    // Reading ends when no write end is open, so the parent's own copy has to go first. Waiting
    // before reading would hang on a command that prints more than the pipe holds.
    close(pipe_ends[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(pipe_ends[0], buffer.data(), buffer.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    if (pid < 0) throw system_error("fork");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The message shows the raw wait status: exit code 1 appears as 256, a program that execvp()
    // could not start (127) as 32512, and a death by SIGKILL as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& part : command) line += (line.empty() ? "" : " ") + part;
        throw std::runtime_error{fmt::format("`{}` failed ({}): {}", line, status, output)};
    }
    return output;
}

Namespace::Namespace() {
    std::array<int, 2> ready{};
    if (pipe2(ready.data(), O_CLOEXEC) != 0) throw system_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char answer = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        for (;;) pause();
    }
    // With this copy closed, a holder that dies early gives an end of file instead of a read that
    // never returns. The answer must arrive before /proc is opened, or the descriptor could name
    // the namespace from before unshare().
    close(ready[1]);
    if (pid < 0) throw system_error("fork");
    _holder = std::make_unique<Child>(pid);
    char answer = 'n';
    const bool told = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!told || answer != 'y') throw std::runtime_error{"unshare(CLONE_NEWNET) was refused"};
    _fd = open(fmt::format("/proc/{}/ns/net", pid).c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) throw system_error("cannot open the namespace");
    prepare(_fd);
}

Namespace::~Namespace() {
    if (_fd >= 0) close(_fd);
}

std::unique_ptr<Child> Namespace::spawn(Launch launch) const {
    launch.netns = _fd;
    return realnet::spawn(launch);
}

void Namespace::enter() const {
    if (setns(_fd, CLONE_NEWNET) != 0) throw system_error("setns");
}

OwnNamespace::OwnNamespace() {
    // Namespaces belong to threads: /proc/self/ns/net would show the main thread's. The open
    // descriptor also keeps the previous namespace alive for the return.
    _previous = open(fmt::format("/proc/self/task/{}/ns/net", gettid()).c_str(), O_RDONLY | O_CLOEXEC);
    if (_previous < 0) throw system_error("cannot open this thread's namespace");
    if (unshare(CLONE_NEWNET) != 0) {
        close(_previous);
        throw system_error("unshare(CLONE_NEWNET)");
    }
    _fd = open(fmt::format("/proc/self/task/{}/ns/net", gettid()).c_str(), O_RDONLY | O_CLOEXEC);
    prepare(_fd);
}

OwnNamespace::~OwnNamespace() {
    // setns() moves the calling thread alone, so this has to run on the thread that constructed
    // the object.
    setns(_previous, CLONE_NEWNET);
    close(_previous);
    if (_fd >= 0) close(_fd);
}

}  // namespace zephyn::realnet
