#include "core/firewall/socks5.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <time.h>

#include "support/guarded.h"

namespace zephyn {
namespace {

using namespace std::chrono_literals;

std::string bytes(std::initializer_list<int> octets) {
    std::string result;
    for (const int octet : octets) result += static_cast<char>(octet);
    return result;
}

/// A peer on loopback that answers each connection the same way: the greeting reply, then, when it reads a
/// request, the CONNECT reply; nothing at all when silent.
class ScriptedPeer {
public:
    struct Script {
        std::string greeting_reply;
        std::optional<std::string> connect_reply;
        bool silent = false;
    };

    explicit ScriptedPeer(Script script) : _script{std::move(script)} {
        std::promise<int> port;
        auto listening = port.get_future();
        _thread = std::thread{[this, &port] { _serve(port); }};
        _port = listening.get();
    }

    ~ScriptedPeer() {
        _done = true;
        _thread.join();
    }

    int port() const { return _port; }
    /// What each connection sent, one text per connection, once `count` connections have ended.
    std::vector<std::string> received(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (_received.get().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return _received.get();
    }

private:
    void _serve(std::promise<int>& port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!_done) {
            if (!server.waitForNewConnection(20)) continue;
            QTcpSocket* socket = server.nextPendingConnection();
            std::string got;
            const auto take = [&] {
                if (socket->waitForReadyRead(2000)) got += socket->readAll().toStdString();
            };
            take();
            if (!_script.silent) {
                socket->write(_script.greeting_reply.data(), static_cast<qint64>(_script.greeting_reply.size()));
                socket->waitForBytesWritten(2000);
                if (_script.connect_reply) {
                    take();
                    socket->write(_script.connect_reply->data(), static_cast<qint64>(_script.connect_reply->size()));
                    socket->waitForBytesWritten(2000);
                }
            } else {
                socket->waitForReadyRead(1000);
            }
            _received.with([&](auto& all) { all.push_back(got); });
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
            delete socket;
        }
    }

    const Script _script;
    std::atomic<bool> _done{false};
    Guarded<std::vector<std::string>> _received;
    std::thread _thread;
    int _port = 0;
};

/// A SOCKS5 server whose TCP handshake takes a second, as over a long or lossy link: a connection of its own holds
/// its listening queue full, so the kernel drops the probe's SYN until there is room, and the probe's TCP sends it
/// again after its one-second retransmission time-out. With `opens` false there is never room.
class SlowHandshake {
public:
    explicit SlowHandshake(bool opens) : _opens{opens} {
        std::promise<int> port;
        auto listening = port.get_future();
        _thread = std::thread{[this, &port] { _serve(port); }};
        _port = listening.get();
    }

    ~SlowHandshake() {
        _done = true;
        _thread.join();
    }

    int port() const { return _port; }

private:
    void _serve(std::promise<int>& port) {
        QTcpServer server;
        server.setListenBacklogSize(0);
        server.listen(QHostAddress::LocalHost, 0);
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
        filler.waitForConnected(1000);
        std::this_thread::sleep_for(20ms);
        port.set_value(server.serverPort());
        if (_opens) std::this_thread::sleep_for(200ms);
        while (!_done) {
            if (!_opens) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (!server.waitForNewConnection(20)) continue;
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                if (socket->waitForReadyRead(2000)) socket->write("\x05\x00", 2);
                socket->waitForBytesWritten(2000);
                delete socket;
            }
        }
    }

    const bool _opens;
    std::atomic<bool> _done{false};
    std::thread _thread;
    int _port = 0;
};

/// The processor time of the calling thread.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds{now.tv_sec} + std::chrono::nanoseconds{now.tv_nsec};
}

const std::string GREETING = bytes({5, 1, 0});
const std::string GRANTED = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 80});

TEST(Socks5Probes, AnswerTrueOnlyForAServerThatGreetsAndForwards) {
    struct Case {
        const char* name;
        ScriptedPeer::Script script;
        bool reachable;
        bool egress;
    };
    const std::vector<Case> cases{
        {"forwards", {bytes({5, 0}), GRANTED}, true, true},
        {"forwards, bare reply", {bytes({5, 0}), bytes({5, 0})}, true, true},
        {"wants a password", {bytes({5, 2}), std::nullopt}, false, false},
        {"accepts no method", {bytes({5, 0xFF}), std::nullopt}, false, false},
        {"speaks HTTP", {"HTTP/1.1 400 Bad Request\r\n", std::nullopt}, false, false},
        {"half a reply", {bytes({5}), std::nullopt}, false, false},
        {"greets, then closes", {bytes({5, 0}), std::nullopt}, true, false},
        {"target refused", {bytes({5, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}, true, false},
        {"host unreachable", {bytes({5, 0}), bytes({5, 4})}, true, false},
    };
    for (const Case& row : cases) {
        const ScriptedPeer peer{row.script};
        EXPECT_EQ(is_socks5_reachable("127.0.0.1", peer.port(), 2.0), row.reachable) << row.name;
        EXPECT_EQ(socks5_egress_ok("127.0.0.1", peer.port(), 2.0, "203.0.113.9", 443), row.egress) << row.name;
        const auto received = peer.received(2);
        ASSERT_EQ(received.size(), 2U) << row.name;
        EXPECT_EQ(received[0], GREETING) << row.name;
        const bool connected = row.script.greeting_reply == bytes({5, 0}) && row.script.connect_reply;
        EXPECT_EQ(received[1], connected ? GREETING + bytes({5, 1, 0, 1, 203, 0, 113, 9, 1, 0xBB}) : GREETING)
            << row.name;
    }
}

TEST(Socks5Probes, AMalformedTestAddressSendsNoConnect) {
    const ScriptedPeer peer{{bytes({5, 0}), GRANTED}};
    for (const char* address : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.-3.4", "a.b.c.d", "1..2.3"}) {
        EXPECT_FALSE(socks5_egress_ok("127.0.0.1", peer.port(), 2.0, address, 80)) << address;
    }
    EXPECT_THAT(peer.received(6), testing::Each(GREETING));
    EXPECT_TRUE(socks5_egress_ok("127.0.0.1", peer.port(), 2.0, "10.0.0.1", 80));
    EXPECT_EQ(peer.received(7).back(), GREETING + bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80}));
}

TEST(Socks5Probes, GiveUpOnSilenceAndWhenNothingListens) {
    int closed_port = 0;
    {
        const ScriptedPeer gone{{bytes({5, 0}), std::nullopt}};
        closed_port = gone.port();
    }
    EXPECT_FALSE(is_socks5_reachable("127.0.0.1", closed_port, 2.0));

    const ScriptedPeer silent{{{}, std::nullopt, true}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_socks5_reachable("127.0.0.1", silent.port(), 0.3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    std::stop_source cancel;
    cancel.request_stop();
    EXPECT_FALSE(socks5_egress_ok("127.0.0.1", silent.port(), 30.0, EGRESS_TEST_HOST, 80, cancel.get_token()));
}

TEST(Socks5Probes, WaitForASlowHandshakeOnceUntilTheDeadlineOrAStop) {
    // A handshake of a second is a server a few hundred milliseconds away that lost a packet.
    const SlowHandshake slow{true};
    EXPECT_TRUE(is_socks5_reachable("127.0.0.1", slow.port(), 3.0));

    const SlowHandshake never{false};
    auto start = std::chrono::steady_clock::now();
    const auto cpu = thread_cpu_time();
    EXPECT_FALSE(is_socks5_reachable("127.0.0.1", never.port(), 1.0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms) << "gave up before the deadline";
    EXPECT_LT(thread_cpu_time() - cpu, 200ms) << "the wait kept a core busy";

    std::stop_source cancel;
    start = std::chrono::steady_clock::now();
    std::jthread stopper{[&] {
        std::this_thread::sleep_for(100ms);
        cancel.request_stop();
    }};
    EXPECT_FALSE(socks5_egress_ok("127.0.0.1", never.port(), 30.0, EGRESS_TEST_HOST, 80, cancel.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the stop was not heard";
}

}  // namespace
}  // namespace zephyn
