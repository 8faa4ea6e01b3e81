#include <fmt/format.h>

#include "core/firewall/rule_names.h"
#include "core/split/proxifyre_watchdog.h"
#include "platform/process_table.h"
#include "sandbox/backend/slot_pool.h"
#include "support/files.h"
#include "tests/harness/simulation.h"

namespace zephyn {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

const std::string EDGE = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::string TOOL = "C:\\Apps\\tool.exe";

class Watchdog : public SimulationTest {
protected:
    Watchdog() {
        create_folders(disk.path / "Temp");
        write_file(workdir / "app-config.json",
                   R"({"logLevel": "Info", "proxies": [{"appNames": ["msedge.exe"], "socks5ProxyEndpoint": ")" +
                       world.socks5.host(1) + R"(:1080", "supportedProtocols": ["TCP", "UDP"]}]})");
    }

    ~Watchdog() override {
        if (watchdog) watchdog->stop(1s);
    }

    /// The line's tunnel, with its handshake, so that the SOCKS5 server answers.
    void bring_up_tunnel() {
        const std::string address = fmt::format("127.{}.1.2/24", world.socks5.octet());
        const std::string dns = fmt::format("127.{}.1.1", world.socks5.octet());
        world.tunnels.start_tunnel("Zephyn_BR",
                                   sandbox::wireguard_conf(address, dns, sandbox::wireguard_key(), "127.1.0.1:51820"));
    }

    WatchdogConfig config(const std::string& mode = "split") {
        WatchdogConfig cfg{.wg_adapter = "Zephyn_BR",
                           .socks5_host = world.socks5.host(1),
                           .socks5_port = 1080,
                           .proxifyre_exe = path_text(workdir / "ProxiFyre.exe"),
                           .proxifyre_workdir = path_text(workdir),
                           .mode = parse_tunnel_mode(mode).value(),
                           .split_app_paths = std::vector<std::string>{EDGE, TOOL}};
        cfg.tunnel_alive_fn = [this](std::stop_token) { return tunnel_alive.load(); };
        cfg.recover_line_fn = [this](std::stop_token stop) {
            redials.with([&](auto& times) { times.push_back(clock.now()); });
            clock.sleep(redial_takes, redial_heeds_stop ? stop : std::stop_token{});
            return false;
        };
        cfg.failsafe_close_fn = [this](const std::string& reason, std::stop_token) {
            closes.with([&](auto& reasons) { reasons.push_back(reason); });
            return true;
        };
        return cfg;
    }

    void start(WatchdogConfig cfg) {
        watchdog = std::make_shared<ProxiFyreWatchdog>(std::move(cfg), kill_switch, world.machine, clock);
        watchdog->start();
    }

    void drain() {
        while (auto event = watchdog->next_event()) seen.push_back(*event);
    }
    std::vector<std::string> kinds() {
        drain();
        std::vector<std::string> result;
        for (const auto& event : seen) result.emplace_back(watchdog_kind_text(event.kind));
        return result;
    }
    int count(const std::string& kind) { return static_cast<int>(std::ranges::count(kinds(), kind)); }
    bool wait_for(const std::string& kind, Duration limit = 60s) {
        return clock.run_until([&] { return count(kind) > 0; }, limit);
    }
    const WatchdogEvent& first(const std::string& kind) {
        drain();
        return *std::ranges::find_if(
            seen, [&](const WatchdogEvent& event) { return watchdog_kind_text(event.kind) == kind; });
    }

    /// The per-program rules: how many, and how many switched on.
    std::pair<int, int> app_rules() const {
        int all = 0;
        int enabled = 0;
        for (const auto& rule : world.firewall.rules()) {
            if (!rule.display_name.starts_with(rule_prefixes().apps.current)) continue;
            ++all;
            enabled += rule.enabled;
        }
        return {all, enabled};
    }
    bool blocked() const { return app_rules() == std::pair{2, 2}; }
    bool released() const { return app_rules() == std::pair{2, 0}; }
    std::size_t our_rules() const {
        std::size_t ours = 0;
        for (const auto& rule : world.firewall.rules()) ours += rule.display_name.starts_with("Zephyn_");
        return ours;
    }
    std::size_t proxifyres() const { return world.machine.processes("proxifyre").size(); }
    void kill_proxifyre() {
        for (const auto& process : world.machine.processes("proxifyre")) process->kill();
    }

    /// Edge reaches the network outside the tunnel: neither blocked nor carried by a ProxiFyre.
    bool edge_leaks() const { return !blocked() && !world.proxifyre.endpoint_for(EDGE); }

    /// A program named like ProxiFyre that is not the watchdog's: the user's own from a folder the user may write, or
    /// ours started by another user signed in at the same machine. It runs, and carries nothing.
    struct Decoy {
        std::string who;
        std::filesystem::path folder;
        std::uint32_t session;
    };
    std::vector<Decoy> decoys() const {
        const std::uint32_t here = platform::current_session();
        return {{"the user's own program", world.folders.TEMP_DIR, here}, {"another user's", workdir, here + 1}};
    }
    std::shared_ptr<sandbox::Process> plant(const Decoy& decoy) {
        if (decoy.folder != workdir) write_file(decoy.folder / "app-config.json", R"({"proxies": []})");
        auto process =
            world.machine.start_in_session(decoy.session, {path_text(decoy.folder / "ProxiFyre.exe")}, decoy.folder);
        clock.settle();
        return process;
    }
    /// Ready for the next row: no watchdog, no ProxiFyre, no events.
    void reset() {
        watchdog->stop(1s);
        watchdog.reset();
        kill_proxifyre();
        clock.settle();
        seen.clear();
    }

    /// Up to the gate's opening.
    void start_healthy() {
        bring_up_tunnel();
        start(config());
        ASSERT_TRUE(wait_for("healthy"));
    }

    const std::filesystem::path workdir = world.folders.BASE_DIR / "ProxiFyre";
    KillSwitch kill_switch{world.machine, clock, disk.path / "Temp", {}};
    std::shared_ptr<ProxiFyreWatchdog> watchdog;
    std::vector<WatchdogEvent> seen;
    std::atomic<bool> tunnel_alive{true};
    Duration redial_takes = 1s;
    bool redial_heeds_stop = true;
    Guarded<std::vector<Instant>> redials;
    Guarded<std::vector<std::string>> closes;
};

TEST_F(Watchdog, TheGateKeepsTheProgramsBlockedUntilThePathWorksThenReleasesFlushesAndReportsHealthy) {
    start(config());
    clock.run_until([] { return false; }, 20s);
    EXPECT_TRUE(blocked());
    EXPECT_EQ(proxifyres(), 1);
    EXPECT_THAT(kinds(), ElementsAre("started"));
    EXPECT_FALSE(watchdog->path_working());
    EXPECT_FALSE(watchdog->disarm_if_path_working());
    EXPECT_TRUE(blocked());
    EXPECT_EQ(world.task_tools.dns_flushes(), 0);
    EXPECT_THAT(world.proxifyre.redirects(),
                Contains(sandbox::ProxiFyreTool::Redirect{"msedge.exe", world.socks5.host(1) + ":1080"}));

    bring_up_tunnel();
    ASSERT_TRUE(wait_for("healthy", 5s));
    EXPECT_TRUE(released());
    EXPECT_EQ(world.task_tools.dns_flushes(), 1);
    EXPECT_TRUE(watchdog->path_working());
    clock.run_until([] { return false; }, 10s);
    EXPECT_THAT(kinds(), ElementsAre("started", "healthy"));
    EXPECT_EQ(first("started").to_json().begin().key(), "kind");
}

TEST_F(Watchdog, TwoFailedPassesAreABlipTheThirdArmsBeforeReportingAndAWorkingPathRestores) {
    start_healthy();
    world.faults.inject("socks5", Fault{.matching = world.socks5.host(1), .times = 2});
    clock.run_until([] { return false; }, 12s);
    EXPECT_THAT(kinds(), Not(Contains("connection_lost")));
    EXPECT_TRUE(released());

    world.faults.inject("socks5", Fault{.matching = world.socks5.host(1)});
    ASSERT_TRUE(clock.run_until([&] { return count("connection_lost") > 0; }, 7s));
    EXPECT_EQ(first("connection_lost").fields["reason"], "SOCKS5 server unreachable");
    EXPECT_TRUE(blocked());
    EXPECT_FALSE(watchdog->path_working());
    EXPECT_FALSE(watchdog->disarm_if_path_working());
    EXPECT_TRUE(blocked());
    EXPECT_TRUE(redials.get().empty()) << "the tunnel is alive";

    world.faults.lift_all();
    ASSERT_TRUE(wait_for("connection_restored", 5s));
    EXPECT_TRUE(released());
    EXPECT_TRUE(watchdog->path_working());
    const double downtime = first("connection_restored").fields["downtime_s"].get<double>();
    EXPECT_DOUBLE_EQ(downtime, std::round(downtime * 10) / 10);

    kill_switch.arm_apps();
    EXPECT_TRUE(watchdog->disarm_if_path_working());
    EXPECT_TRUE(released());
}

TEST_F(Watchdog, AnEpisodeWithProxiFyreDeadForGoodRestartsRedialsFailsOnceAndClosesOnce) {
    start_healthy();
    world.faults.inject("proxifyre", Fault{});
    kill_proxifyre();
    ASSERT_TRUE(wait_for("connection_lost", 10s));
    const Instant lost = clock.now();
    EXPECT_EQ(first("connection_lost").fields["reason"], "ProxiFyre process not running");
    clock.run_until([] { return false; }, 70s);

    EXPECT_TRUE(blocked());
    EXPECT_EQ(count("proxifyre_restarted"), 0);
    EXPECT_EQ(count("recovery_failed"), 1);
    EXPECT_GE(first("recovery_failed").fields["elapsed_s"].get<int>(), 45);
    const std::vector<std::string> all = kinds();
    const auto failed_at = std::ranges::find(all, "recovery_failed");
    EXPECT_GT(std::count(all.begin(), failed_at, "proxifyre_restart_failed"), 0);
    EXPECT_EQ(std::count(failed_at, all.end(), "proxifyre_restart_failed"), 0);

    const std::vector<Instant> times = redials.get();
    ASSERT_EQ(times.size(), 3);
    EXPECT_GE(times[1] - times[0], 12s);
    EXPECT_GE(times[2] - times[1], 12s);
    // On the pass of the third restart, each pass taking its pause and a restart's back-off and check.
    EXPECT_LT(times[0] - lost, 15s);
    EXPECT_THAT(closes.get(), ElementsAre("ProxiFyre not running AND SOCKS5 unreachable"));

    // Somebody starts ProxiFyre: the path works, and the next episode starts counting afresh.
    world.faults.lift_all();
    auto started = world.machine.spawn({path_text(workdir / "ProxiFyre.exe")}, {.working_dir = workdir});
    ASSERT_TRUE(wait_for("connection_restored", 5s));
    EXPECT_TRUE(released());
    started->kill();
    ASSERT_TRUE(clock.run_until([&] { return count("proxifyre_restarted") > 0; }, 15s));
    EXPECT_EQ(first("proxifyre_restarted").fields["attempt"], 1);
}

TEST_F(Watchdog, AThirdRestartThatSucceedsRestoresThePathWithoutReDiallingTheTunnel) {
    start_healthy();
    // The first two restarts fail; the third brings ProxiFyre back, over a tunnel that works all along.
    world.faults.inject("proxifyre", Fault{.times = 2});
    kill_proxifyre();
    ASSERT_TRUE(wait_for("connection_lost", 10s));
    ASSERT_TRUE(wait_for("connection_restored", 20s)) << log.text();
    EXPECT_EQ(first("proxifyre_restarted").fields["attempt"], 3);
    EXPECT_THAT(redials.get(), testing::IsEmpty());
    EXPECT_THAT(closes.get(), testing::IsEmpty());
    EXPECT_TRUE(released());
}

TEST_F(Watchdog, AProxiFyreThatIsNotItsOwnCountsAsNoneAtTheStart) {
    bring_up_tunnel();
    for (const Decoy& decoy : decoys()) {
        const auto planted = plant(decoy);
        start(config());
        ASSERT_TRUE(wait_for("healthy", 10s)) << decoy.who;
        EXPECT_EQ(proxifyres(), 2) << decoy.who;
        EXPECT_EQ(world.proxifyre.endpoint_for(EDGE), world.socks5.host(1) + ":1080") << decoy.who;
        EXPECT_FALSE(edge_leaks()) << decoy.who;
        EXPECT_FALSE(planted->exit_code()) << "not ours to end: " << decoy.who;
        reset();
    }
}

TEST_F(Watchdog, AProxiFyreThatIsNotItsOwnDoesNotHideTheDeathOfItsOwn) {
    bring_up_tunnel();
    for (const Decoy& decoy : decoys()) {
        start(config());
        ASSERT_TRUE(wait_for("healthy")) << decoy.who;
        const auto planted = plant(decoy);
        for (const auto& process : world.machine.processes("proxifyre")) {
            if (process != planted) process->kill();
        }
        // As without a decoy: three failed passes, then the block.
        ASSERT_TRUE(wait_for("connection_lost", 10s)) << decoy.who;
        EXPECT_EQ(first("connection_lost").fields["reason"], "ProxiFyre process not running") << decoy.who;
        EXPECT_FALSE(edge_leaks()) << decoy.who;
        ASSERT_TRUE(clock.run_until([&] { return count("connection_restored") > 0 || edge_leaks(); }, 30s));
        EXPECT_FALSE(edge_leaks()) << decoy.who;
        EXPECT_EQ(world.proxifyre.endpoint_for(EDGE), world.socks5.host(1) + ":1080") << decoy.who;
        reset();
    }
}

TEST_F(Watchdog, AnArmThatFailsOnEnteringAnEpisodeIsTriedAgain) {
    start_healthy();
    // The switch and the retry after the pre-arm, each in the long-lived PowerShell and then in a fresh one.
    world.faults.inject("Set-NetFirewallRule", Fault{.times = 4});
    world.faults.inject("socks5", Fault{.matching = world.socks5.host(1)});
    ASSERT_TRUE(wait_for("connection_lost", 10s));
    EXPECT_FALSE(blocked());
    EXPECT_TRUE(clock.run_until([&] { return blocked(); }, 6s));
}

TEST_F(Watchdog, AStopWithReleaseLeavesNothingAndNothingComesAfterIt) {
    start_healthy();
    tunnel_alive = false;
    redial_takes = 30s;
    redial_heeds_stop = false;
    world.faults.inject("socks5", Fault{.matching = world.socks5.host(1)});
    ASSERT_TRUE(clock.run_until([&] { return !redials.get().empty(); }, 15s));
    ASSERT_TRUE(blocked());

    // The thread is held inside the re-dial, past the stop's wait.
    watchdog->stop(1s);
    EXPECT_TRUE(watchdog->is_running());
    EXPECT_EQ(our_rules(), 0);
    EXPECT_EQ(proxifyres(), 0);
    EXPECT_EQ(kinds().back(), "stopped");

    world.faults.lift_all();
    tunnel_alive = true;
    clock.run_until([&] { return !watchdog->is_running(); }, 60s);
    EXPECT_FALSE(watchdog->is_running());
    EXPECT_EQ(our_rules(), 0);
    EXPECT_EQ(proxifyres(), 0);
    EXPECT_EQ(redials.get().size(), 1);
    EXPECT_TRUE(closes.get().empty());
    EXPECT_EQ(kinds().back(), "stopped");
}

TEST_F(Watchdog, AStopForASwitchKeepsTheBlockAndNothingReleasesItAfterwards) {
    start(config());
    ASSERT_TRUE(clock.run_until([&] { return blocked() && proxifyres() == 1; }, 10s));
    watchdog->stop(5s, false);
    EXPECT_FALSE(watchdog->is_running());
    EXPECT_EQ(proxifyres(), 0);

    bring_up_tunnel();
    clock.run_until([] { return false; }, 10s);
    EXPECT_TRUE(blocked());
    EXPECT_THAT(kinds(), ElementsAre("started", "stopped"));
}

TEST_F(Watchdog, AStopDuringStartUpLeavesNoRuleBehindNotEvenTheHardeningsOwn) {
    start(config());
    ASSERT_TRUE(clock.run_until([&] { return blocked(); }, 5s));
    watchdog->stop();
    EXPECT_EQ(our_rules(), 0);
    clock.run_until([] { return false; }, 10s);
    EXPECT_EQ(our_rules(), 0);
    EXPECT_EQ(proxifyres(), 0);
    EXPECT_FALSE(watchdog->is_running());
    watchdog->start();
    EXPECT_FALSE(watchdog->is_running()) << "a stopped watchdog stays stopped";
}

TEST_F(Watchdog, InFullModeThereIsNoGateAndAnEpisodeBlocksTheAdapters) {
    bring_up_tunnel();
    start(config("full"));
    ASSERT_TRUE(wait_for("healthy", 10s));
    const auto adapter_rules = [&] {
        std::vector<bool> enabled;
        for (const auto& rule : world.firewall.rules()) {
            if (rule.display_name.starts_with(rule_prefixes().full.current)) enabled.push_back(rule.enabled);
        }
        return enabled;
    };
    EXPECT_THAT(adapter_rules(), ElementsAre(false));
    EXPECT_EQ(app_rules(), (std::pair{0, 0}));

    world.faults.inject("socks5", Fault{.matching = world.socks5.host(1)});
    ASSERT_TRUE(wait_for("connection_lost", 10s));
    EXPECT_THAT(adapter_rules(), ElementsAre(true));
    world.faults.lift_all();
    ASSERT_TRUE(wait_for("connection_restored", 5s));
    EXPECT_THAT(adapter_rules(), ElementsAre(false));
}

TEST_F(Watchdog, AStopOfAWatchdogNeverStartedReleasesAndReports) {
    kill_switch.arm_apps_immediate({EDGE});
    watchdog = std::make_shared<ProxiFyreWatchdog>(config(), kill_switch, world.machine, clock);
    watchdog->stop();
    EXPECT_EQ(our_rules(), 0);
    EXPECT_THAT(kinds(), ElementsAre("stopped"));
}

}  // namespace
}  // namespace zephyn
