// What split tunnelling meets on the simulated machine: the SOCKS5 servers of the tunnels, ProxiFyre and the task
// tools.
#include <QHostAddress>
#include <QTcpServer>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "core/firewall/socks5.h"
#include "platform/process_table.h"
#include "sandbox/backend/slot_pool.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/late_wake_ups.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::HasSubstr;

class SplitWorld : public SimulationTest {
protected:
    /// A tunnel of pool server `server`, as a connect leaves it.
    void bring_up(int server) {
        const std::string address = fmt::format("127.{}.{}.2/24", world.socks5.octet(), server);
        const std::string dns = fmt::format("127.{}.{}.1", world.socks5.octet(), server);
        world.tunnels.start_tunnel("Zephyn_" + std::to_string(server),
                                   sandbox::wireguard_conf(address, dns, sandbox::wireguard_key(), "127.1.0.1:51820"));
    }
    ProcessResult run(const Arguments& command) { return world.machine.run(command, 10s); }
};

TEST_F(SplitWorld, ASocksServerAnswersOnlyForAHandshakenTunnelAndConnectsOnlyWhileOnline) {
    const std::string host = world.socks5.host(1);
    EXPECT_FALSE(is_socks5_reachable(host, 1080, 1.0));

    bring_up(1);
    EXPECT_TRUE(is_socks5_reachable(host, 1080, 1.0));
    EXPECT_TRUE(socks5_egress_ok(host, 1080, 1.0));
    EXPECT_FALSE(is_socks5_reachable(world.socks5.host(2), 1080, 1.0));

    world.internet.set_online(false);
    EXPECT_TRUE(is_socks5_reachable(host, 1080, 1.0));
    EXPECT_FALSE(socks5_egress_ok(host, 1080, 1.0));

    world.faults.inject("socks5", Fault{.matching = host});
    EXPECT_FALSE(is_socks5_reachable(host, 1080, 1.0));
}

// The watchdog stops its probe from another thread. With that thread's wake-up late, the probe's own time-out runs
// its loop first; the stop must still end the probe, and must not have handed its thread anything that the wake-up
// was to announce (the thread sanitizer's build reports what a thread takes unannounced).
TEST_F(SplitWorld, AProbeStoppedWithALateWakeUpEndsAndWasHandedNothing) {
    if (!LateWakeUps::AVAILABLE) GTEST_SKIP() << LateWakeUps::UNAVAILABLE;
    QTcpServer silent;  // Connections complete in the listening backlog, and nothing is ever answered.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    const LateWakeUps late{500ms};
    std::stop_source stop;
    const std::jthread stopper{[&] {
        late.from_this_thread();
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    }};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_socks5_reachable("127.0.0.1", silent.serverPort(), 0.4, stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_GE(late.held(), 1) << "no wake-up came late";
}

TEST_F(SplitWorld, ThePoolsSubnetsAreTheWorldsOwn) {
    world.functions.add_server("BR", 1);
    const auto slots = world.functions.slots();
    ASSERT_EQ(slots.size(), 1);
    EXPECT_THAT(slots[0].conf_text, HasSubstr(fmt::format("Address = 127.{}.1.2/24\n", world.socks5.octet())));
}

TEST_F(SplitWorld, ProxiFyreRunsOnlyWithItsConfigurationAndRedirectsWhatItRead) {
    const std::filesystem::path folder = world.folders.BASE_DIR / "ProxiFyre";
    const std::string exe = path_text(folder / "ProxiFyre.exe");
    EXPECT_TRUE(file_exists(folder / "ProxiFyre.exe"));
    auto missing = world.machine.spawn({exe}, {.working_dir = folder});
    EXPECT_TRUE(missing->wait(1s));

    write_file(
        folder / "app-config.json",
        R"({"proxies": [{"appNames": ["chrome", "C:\\Apps\\x.exe"], "socks5ProxyEndpoint": "127.9.1.1:1080"}]})");
    auto child = world.machine.spawn({exe}, {.working_dir = folder});
    clock.settle();
    EXPECT_FALSE(child->exit_code());
    using Redirect = sandbox::ProxiFyreTool::Redirect;
    EXPECT_THAT(world.proxifyre.redirects(), testing::ElementsAre(Redirect{"chrome", "127.9.1.1:1080"},
                                                                  Redirect{"C:\\Apps\\x.exe", "127.9.1.1:1080"}));
    child->kill();
    clock.settle();
    EXPECT_TRUE(world.proxifyre.redirects().empty());
}

TEST_F(SplitWorld, TaskToolsListKillAndFlushAsWindowsDoes) {
    auto edge = world.machine.spawn({"C:\\Program Files\\Edge\\msedge.exe"}, {});
    auto stubborn = world.machine.spawn({"C:\\Chrome\\chrome.exe"}, {});
    world.faults.inject("chrome", Fault{.matching = "WM_CLOSE"});
    clock.settle();

    const std::string listed = console_text(run({"tasklist", "/FI", "IMAGENAME eq MSEDGE.exe", "/NH"}).out);
    EXPECT_THAT(listed, HasSubstr("msedge.exe"));
    EXPECT_THAT(listed, HasSubstr(std::to_string(edge->pid())));
    EXPECT_THAT(console_text(run({"tasklist", "/FI", "IMAGENAME eq firefox.exe", "/NH"}).out),
                HasSubstr("INFO: No tasks are running which match the specified criteria."));

    EXPECT_TRUE(run({"taskkill", "/IM", "msedge.exe"}).succeeded());
    EXPECT_TRUE(run({"taskkill", "/IM", "chrome.exe"}).succeeded());
    clock.settle();
    EXPECT_EQ(edge->exit_code(), 0);
    EXPECT_FALSE(stubborn->exit_code());

    world.faults.inject("chrome", Fault{.matching = "TerminateProcess"});
    EXPECT_EQ(run({"taskkill", "/F", "/IM", "chrome.exe"}).exit_code, 1);
    EXPECT_FALSE(stubborn->exit_code());
    world.faults.lift("chrome");
    const ProcessResult killed = run({"taskkill", "/F", "/IM", "chrome.exe"});
    EXPECT_EQ(killed.exit_code, 0);
    EXPECT_THAT(console_text(killed.out), HasSubstr("SUCCESS: The process \"chrome.exe\" with PID "));
    EXPECT_TRUE(stubborn->exit_code());
    const ProcessResult none = run({"taskkill", "/F", "/IM", "chrome.exe"});
    EXPECT_EQ(none.exit_code, 128);
    EXPECT_THAT(console_text(none.err), HasSubstr("ERROR: The process \"chrome.exe\" not found."));

    EXPECT_THAT(console_text(run({"ipconfig", "/flushdns"}).out),
                HasSubstr("Successfully flushed the DNS Resolver Cache."));
    EXPECT_EQ(world.task_tools.dns_flushes(), 1);
}

TEST_F(SplitWorld, EveryProcessHasAPathAndASessionThatTheToolsFilterOn) {
    const std::uint32_t here = platform::current_session();
    const std::string edge = "C:\\Program Files\\Edge\\msedge.exe";
    auto ours = world.machine.spawn({edge}, {});
    auto theirs = world.machine.start_in_session(here + 1, {edge});
    auto bare = world.machine.spawn({"msedge"}, {});
    clock.settle();
    const std::string session = "SESSION eq " + std::to_string(here);

    const auto listed = world.machine.processes_of_image("MSEDGE.EXE");
    ASSERT_TRUE(listed);
    EXPECT_THAT(*listed, testing::ElementsAre(platform::RunningProcess{ours->pid(), here, edge},
                                              platform::RunningProcess{theirs->pid, here + 1, edge},
                                              platform::RunningProcess{bare->pid(), here, "msedge.exe"}));
    world.faults.inject("CreateToolhelp32Snapshot", Fault{.times = 1});
    EXPECT_FALSE(world.machine.processes_of_image("msedge.exe"));

    const std::string csv =
        console_text(run({"tasklist", "/FI", "IMAGENAME eq msedge.exe", "/FI", session, "/FO", "CSV", "/NH"}).out);
    EXPECT_THAT(csv, HasSubstr(fmt::format("\"msedge.exe\",\"{}\",\"Console\",\"{}\"", ours->pid(), here)));
    EXPECT_THAT(csv, testing::Not(HasSubstr(std::to_string(theirs->pid))));
    for (const std::string filter : {"SESSION eq one", "SESSION is 1", "USER eq x", "SESSION eq"}) {
        const ProcessResult refused = run({"tasklist", "/FI", filter});
        EXPECT_EQ(refused.exit_code, 1) << filter;
        EXPECT_THAT(console_text(refused.err), HasSubstr("ERROR: The search filter cannot be recognized.")) << filter;
    }

    // A filter that leaves nothing is no error; a name or id that matches nothing without one is.
    const ProcessResult none = run({"taskkill", "/FI", session, "/IM", "chrome.exe"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_THAT(console_text(none.out), HasSubstr("INFO: No tasks running with the specified criteria."));
    EXPECT_EQ(run({"taskkill", "/F", "/PID", "7"}).exit_code, 128);

    EXPECT_TRUE(run({"taskkill", "/F", "/FI", session, "/IM", "msedge.exe"}).succeeded());
    clock.settle();
    EXPECT_TRUE(ours->exit_code());
    EXPECT_TRUE(bare->exit_code());
    EXPECT_FALSE(theirs->exit_code()) << "another session's";
    const ProcessResult by_id = run({"taskkill", "/F", "/PID", std::to_string(theirs->pid)});
    EXPECT_THAT(console_text(by_id.out),
                HasSubstr(fmt::format("SUCCESS: The process with PID {} has been terminated.", theirs->pid)));
    EXPECT_TRUE(theirs->exit_code());
}

}  // namespace
}  // namespace zephyn
