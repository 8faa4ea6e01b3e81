// The SOCKS5 servers of the pool's tunnels, on real loopback sockets: for each server n of the pool, 127.<octet>.n.1
// port 1080. The computer may run several worlds at once, so each claims a second octet of its own, which the pool
// then uses for its subnets.
//
// A server answers only while a tunnel of its subnet runs and has had a handshake (Tunnels); otherwise, or while a
// fault on "socks5" matches its host, it closes each connection at once. It accepts the greeting without
// authentication (05 00) and grants a CONNECT (05 00 …) only while the internet is online, else answers 05 03. It
// carries no traffic. It serves on a thread of its own, which never waits on the world's clock. Any thread.
#pragma once

#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "sandbox/faults.h"
#include "sandbox/internet/internet.h"
#include "sandbox/machine/tunnels.h"

namespace zephyn::sandbox {

class Socks5Servers {
public:
    /// The pool's first servers that have one.
    static constexpr int SERVERS = 8;
    static constexpr int PORT = 1080;

    /// Listens on all the servers' addresses before it returns. Throws std::runtime_error when no octet is free.
    Socks5Servers(Faults& faults, Tunnels& tunnels, Internet& internet);
    Socks5Servers(const Socks5Servers&) = delete;
    Socks5Servers& operator=(const Socks5Servers&) = delete;
    ~Socks5Servers();

    /// The second octet of every address.
    int octet() const { return _octet; }
    /// "127.<octet>.<server>.1", for server 1 to SERVERS.
    std::string host(int server) const;
    /// Whether the server at this host would answer now.
    bool answers(const std::string& host) const;

private:
    void _serve(std::promise<int> claimed);
    bool _tunnel_up(const std::string& host) const;

    Faults& _faults;
    Tunnels& _tunnels;
    Internet& _internet;
    std::stop_source _ending;
    std::thread _thread;
    int _octet = 0;
};

}  // namespace zephyn::sandbox
