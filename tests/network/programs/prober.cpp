// A program on the real network's PC, run under a group id of its own. "prober ADDRESS..." sends, every few
// milliseconds until it is killed, a TCP connection to port 80 and a UDP datagram to port 443 of each address, IPv4
// and IPv6 alike, each kind on a thread of its own, so that one that is blocked does not slow the others down;
// "prober --ask ADDRESS" connects once and prints the address that the site saw, waiting as a browser would.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int TCP_PORT = 80;
constexpr int UDP_PORT = 443;
/// A connection that is not open by then was dropped on its way; the next one follows.
constexpr int CONNECT_WAIT_MS = 20;
/// How long an ask waits to connect, and then for the answer: as long as a browser would rather than a few round
/// trips. On a far, lossy line an answer takes a handful of round trips through the SOCKS server, and a segment lost on
/// the way costs at least a second (TCP's first retransmission time-out), more with each loss after it.
constexpr int ASK_WAIT_MS = 10000;
constexpr int PAUSE_US = 5000;

struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
};

bool parse(const char* text, int port, Target& target) {
    auto& in4 = reinterpret_cast<sockaddr_in&>(target.address);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(target.address);
    if (inet_pton(AF_INET, text, &in4.sin_addr) == 1) {
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        target.length = sizeof in4;
        target.family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text, &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        target.length = sizeof in6;
        target.family = AF_INET6;
        return true;
    }
    return false;
}

/// A TCP connection that is given `wait_ms` to open; the open socket, or -1.
int open_tcp(const Target& target, int wait_ms) {
    const int fd = socket(target.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd polled{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (poll(&polled, 1, wait_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            return fd;
        }
    }
    close(fd);
    return -1;
}

/// Ends a connection with a reset, which leaves no state behind at either end. A connection closed the usual way
/// waits a minute in TIME_WAIT, and the kernel's answers from there belong to no program: a firewall rule that
/// matches the program cannot stop them, so a tail of a connection made while disconnected could reach the site
/// long after the connect and look like a leak.
void close_with_reset(int fd) {
    const linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

void send_udp(const Target& target) {
    const int fd = socket(target.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const char datagram[] = "probe";
    sendto(fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target.address),
           target.length);
    close(fd);
}

int ask(const char* text) {
    Target target;
    if (!parse(text, TCP_PORT, target)) return 2;
    const int fd = open_tcp(target, ASK_WAIT_MS);
    if (fd < 0) return 1;
    pollfd polled{fd, POLLIN, 0};
    std::array<char, 128> answer{};
    ssize_t got = 0;
    if (poll(&polled, 1, ASK_WAIT_MS) == 1) got = read(fd, answer.data(), answer.size() - 1);
    close(fd);
    if (got <= 0) return 1;
    std::fwrite(answer.data(), 1, static_cast<std::size_t>(got), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--ask") == 0) return ask(argv[2]);
    std::vector<std::thread> probes;
    for (int at = 1; at < argc; ++at) {
        Target tcp;
        Target udp;
        if (!parse(argv[at], TCP_PORT, tcp) || !parse(argv[at], UDP_PORT, udp)) return 2;
        probes.emplace_back([tcp] {
            for (;;) {
                const int fd = open_tcp(tcp, CONNECT_WAIT_MS);
                if (fd >= 0) close_with_reset(fd);
                usleep(PAUSE_US);
            }
        });
        probes.emplace_back([udp] {
            for (;;) {
                send_udp(udp);
                usleep(PAUSE_US);
            }
        });
    }
    // Until it is killed.
    for (std::thread& probe : probes) probe.join();
}
