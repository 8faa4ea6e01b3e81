// Connects, switches, disconnects, logouts and faults in a random order that a seed fixes, holding the controller's
// promises: while the state claims protection, a listed program is never let out without a working path for longer
// than the watchdog needs to see it, nor a listed main browser for longer than a connect's early block takes from its
// start; a line whose path works, split or full, is neither blocked nor DEGRADED for longer than a round of the
// watchdog's, or of the controller's own retry, takes to see that; and after a logout or the last disconnect nothing of
// ours is left, its slot given back at once.
#include <random>

#include "core/connection/logout.h"
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

/// Three failed passes of two seconds and a probe each, and the arming that follows them.
constexpr Duration DETECTION_TIME = 3 * (ProxiFyreWatchdog::POLL_INTERVAL_S + 2s) + 3s;
/// A switch lets nothing out at any moment: it blocks the programs, the new list's too, before it touches the old
/// line, and the old watchdog releases none of them until the switch ends. The walk looks whenever the world comes
/// to rest, so a program that it finds let out at two moments that lie apart was let out in between.
constexpr Duration SWITCH_EXPOSURE = 0s;
/// A connect's early block of the main browsers: a look at the firewall and one run of PowerShell, from its start
/// beside the tunnel's install. Once it was in place, or once a fault could have refused it, the watchdog's time
/// holds: a connect that gives up takes the block down before its tunnel, which a tool's fault may keep for a while.
constexpr Duration EARLY_BLOCK_TIME = 4s;
/// A pass that finds the path working, from any moment: the pause before it, its probe, and the release. A full
/// line's retry takes the same: the pause, a look at the tunnel and the release.
constexpr Duration RELEASE_TIME = 2 * (ProxiFyreWatchdog::POLL_INTERVAL_S + 2s) + 2s;

/// How long the window's logout waits for the line to go down: as long as a quit does.
constexpr Duration LOGOUT_WAIT = 2100ms;
/// Longer than the slowest answer of the walk's backend, and well within the time after which the backend takes back
/// a slot that nobody gave back.
constexpr Duration AT_LOGIN_SCREEN = 15s;

/// Each firewall cmdlet, and the script files that the kill switch runs, fail on their own.
const std::vector<std::pair<std::string, std::string>> FIREWALL_FAULTS{
    {"New-NetFirewallRule", ""},
    {"Set-NetFirewallRule", ""},
    {"Remove-NetFirewallRule", ""},
    {"powershell", "-File"},
    {"Set-NetFirewallRule", "-Enabled True"},
};

struct Walk : ConnectionWorld {
    explicit Walk(std::uint32_t seed) : random{seed} {
        const fs::path folder = world.folders.BASE_DIR / "wg_configs";
        create_folders(folder);
        const auto pool = world.functions.slots();
        write_file(folder / "Home.conf", pool.at(0).conf_text);
        write_file(folder / "Office.conf", pool.at(2).conf_text);
        private_conf = pool.at(1).conf_text;
        // A browser that the fail-safe may have to close, and that does not always close when asked.
        world.machine.install("msedge", [this](sandbox::Process& process) {
            clock.sleep(FOREVER, process.killed());
            return 0;
        });
        // A connect's early block starts beside the tunnel's install, which the step "installing_tunnel" announces.
        controller->set_event_callback([this](const ControllerEvent& event) {
            if (event["step"] == "installing_tunnel") early_block.set(EarlyBlock{clock.now(), !block_refused()});
            if (event.kind == EventKind::disconnected) disconnected_at.set(clock.now());
            events.with([&](auto& all) { all.push_back(event); });
        });
    }

    const std::string browser = program("Edge/msedge.exe");
    const std::string tool = program("Tools/tool.exe");
    const std::vector<std::vector<std::string>> lists{{browser, tool}, {tool}, {browser}};
    std::string private_conf;
    std::mt19937 random;
    /// When each program was let out, and until when the state that it was let out in may leave it so.
    std::map<std::string, std::pair<Instant, Instant>> exposed_since;
    /// The early block of the connect under way: when it started, and whether it was due, that is no fault could
    /// refuse it then or since. Set on the connect's thread.
    struct EarlyBlock {
        Instant start;
        bool due = false;
    };
    Guarded<std::optional<EarlyBlock>> early_block;
    std::optional<Instant> held_back_since;
    std::vector<std::string> violations;

    int pick(int count) { return std::uniform_int_distribution<int>{0, count - 1}(random); }
    std::string country() { return pick(2) == 0 ? "BR" : "US"; }
    std::string mode() { return pick(3) == 0 ? "full" : "split"; }
    std::vector<std::string> list() { return drawn = lists[static_cast<std::size_t>(pick(3))]; }
    /// The list that list() drew last.
    std::vector<std::string> drawn;
    /// The list of a connect that the walk made, with the ProxiFyre configuration as it was then: until the connect
    /// writes its own, the file still names the programs of the line before, which this connect need not guard.
    std::optional<std::pair<std::vector<std::string>, std::string>> connect_guard;

    /// Whether a running ProxiFyre sends the program to a SOCKS5 server that works.
    bool path_works(const std::string& app) const {
        return std::ranges::any_of(world.proxifyre.redirects(), [&](const auto& redirect) {
            return redirect.app == app &&
                   world.socks5.answers(redirect.endpoint.substr(0, redirect.endpoint.find(':')));
        });
    }
    /// Whether the line's own tunnel runs, has a handshake and carries the machine's traffic, and the controller can
    /// see so: a look at it through "wg show" that a fault refuses, or a handshake that it keeps from coming, leaves
    /// the controller no way to tell.
    bool tunnel_answers(const ControllerSnapshot& snapshot) const {
        if (!snapshot.interface_name || world.faults.holds("wg", "show") || world.faults.holds("handshake", ""))
            return false;
        const auto service = world.tunnels.service(*snapshot.interface_name);
        return service && service->state == sandbox::Tunnels::State::running &&
               !world.tunnels.handshaken_addresses().empty() && world.tunnels.default_route(false);
    }
    /// Whether a fault of the firewall's can still strike: a block may then stay on for as long as it does.
    bool firewall_faulted() const {
        return std::ranges::any_of(FIREWALL_FAULTS,
                                   [&](const auto& fault) { return world.faults.holds(fault.first, fault.second); });
    }
    /// Whether a fault that refuses a block, its rules' creation or their switching on, can still strike: a connect or
    /// a line whose path is down may then leave a program out for as long as it does, and from its end the time to
    /// block it runs afresh. A switch has the old line to fall back on, and is judged all the same.
    bool block_refused() const {
        return std::ranges::any_of(FIREWALL_FAULTS, [&](const auto& fault) {
            return fault.first != "Remove-NetFirewallRule" && world.faults.holds(fault.first, fault.second);
        });
    }

    /// The promises, looked at whenever the world comes to rest.
    void watch() {
        const ControllerSnapshot snapshot = controller->snapshot();
        // A connect claims protection from the moment its tunnel exists; before that the programs go out as they
        // did before the click.
        const bool connecting = snapshot.state == ConnectionState::CONNECTING && !services().empty();
        const bool claims = connecting || snapshot.state == ConnectionState::CONNECTED ||
                            snapshot.state == ConnectionState::DEGRADED || snapshot.state == ConnectionState::SWITCHING;
        std::vector<std::string> listed = controller_list();
        if (connect_guard) {
            const bool before_its_config =
                (snapshot.state == ConnectionState::CONNECTING || snapshot.state == ConnectionState::DISCONNECTED) &&
                proxifyre_config() == connect_guard->second;
            if (before_its_config) {
                listed = connect_guard->first;
            } else {
                connect_guard.reset();
            }
        }
        // A connect blocks the main browsers at once, so that the traffic a user sees stops; the rest of the list is
        // blocked by the watchdog's start-up, which comes once the tunnel has answered.
        const bool before_watchdog = snapshot.state == ConnectionState::CONNECTING && !snapshot.watchdog_running;
        const std::optional<Instant> early_deadline = early_block.with([&](std::optional<EarlyBlock>& block) {
            if (block && (snapshot.state != ConnectionState::CONNECTING || blocked(browser) || block_refused()))
                block->due = false;
            return block && block->due ? std::optional{block->start + EARLY_BLOCK_TIME} : std::nullopt;
        });
        for (const std::string& app : {browser, tool}) {
            const bool guarded = std::ranges::find(listed, app) != listed.end() && (app == browser || !before_watchdog);
            const bool early = app == browser && before_watchdog && early_deadline;
            if (!claims || snapshot.mode != TunnelMode::split || !guarded || blocked(app) || path_works(app) ||
                (block_refused() && snapshot.state != ConnectionState::SWITCHING)) {
                exposed_since.erase(app);
                continue;
            }
            const Instant deadline = snapshot.state == ConnectionState::SWITCHING ? clock.now() + SWITCH_EXPOSURE
                                     : early                                      ? *early_deadline
                                                                                  : clock.now() + DETECTION_TIME;
            // The early block's time runs from its start.
            const Instant from = early ? *early_deadline - EARLY_BLOCK_TIME : clock.now();
            const auto [since, allowed_until] = exposed_since.try_emplace(app, from, deadline).first->second;
            if (clock.now() > allowed_until) {
                violations.push_back(fmt::format("{} let out without a working path for {:.1f} s in state {}", app,
                                                 in_seconds(clock.now() - since), state_value(snapshot.state)));
                exposed_since.erase(app);
            }
        }

        // The other way round: a split line at rest whose every listed program has a working path, or a full line
        // at rest whose tunnel answers.
        const bool at_rest =
            snapshot.state == ConnectionState::CONNECTED || snapshot.state == ConnectionState::DEGRADED;
        const bool full = snapshot.mode == TunnelMode::full;
        const bool works =
            at_rest &&
            (full ? tunnel_answers(snapshot)
                  : snapshot.mode == TunnelMode::split && snapshot.watchdog_running && !listed.empty() &&
                        std::ranges::all_of(listed, [&](const std::string& app) { return path_works(app); }));
        const bool held_back =
            snapshot.state == ConnectionState::DEGRADED ||
            (full ? adapters_blocked()
                  : std::ranges::any_of(listed, [&](const std::string& app) { return blocked(app); }));
        if (!works || !held_back || firewall_faulted()) {
            held_back_since.reset();
            return;
        }
        if (!held_back_since) held_back_since = clock.now();
        if (clock.now() - *held_back_since > RELEASE_TIME) {
            violations.push_back(fmt::format("a working {} line held back for {:.1f} s in state {}",
                                             mode_text(snapshot.mode), in_seconds(clock.now() - *held_back_since),
                                             state_value(snapshot.state)));
            held_back_since.reset();
        }
    }
    /// The programs that the line guards: those of the ProxiFyre configuration that the controller wrote last.
    std::vector<std::string> controller_list() const {
        std::vector<std::string> apps;
        const auto parsed = parse_json(proxifyre_config());
        if (!parsed) return apps;
        for (const Json& proxy : member(*parsed, "proxies")) {
            for (const Json& app : member(proxy, "appNames")) {
                if (app.is_string()) apps.push_back(app.get<std::string>());
            }
        }
        return apps;
    }

    std::string proxifyre_config() const {
        const fs::path config = world.folders.BASE_DIR / "ProxiFyre" / "app-config.json";
        return file_exists(config) ? read_file(config) : "";
    }

    void live(Duration duration) {
        clock.run_until(
            [&] {
                controller->drain_events();
                watch();
                return false;
            },
            duration);
    }

    /// One operation of the user's.
    void operate() {
        // A connect is taken only from DISCONNECTED.
        const bool idle = controller->snapshot().state == ConnectionState::DISCONNECTED;
        const auto connected_with_list = [&] {
            if (!idle) return;
            connect_guard.emplace(drawn, proxifyre_config());
            early_block.set(std::nullopt);
        };
        switch (pick(8)) {
            case 0:
            case 1:
                controller->connect_via_pool(country(), list(), "split");
                connected_with_list();
                break;
            case 2: controller->connect_via_pool(country(), std::nullopt, "full"); break;
            case 3:
                controller->connect_with_conf(private_conf, mode(), "BR", "Private IP", list());
                connected_with_list();
                break;
            case 4:
                controller->connect(pick(2) == 0 ? "Home" : "Office", list(), mode());
                connected_with_list();
                break;
            case 5: controller->switch_via_pool(country(), pick(2) == 0 ? std::optional{list()} : std::nullopt); break;
            case 6: controller->switch_server(pick(2) == 0 ? "Home" : "Office"); break;
            default: controller->disconnect(); break;
        }
    }

    /// A switch into which faults fall at once: the backend slow or refusing, a look at the tunnel failing, a
    /// firewall statement refused a little later, the old path coming back or ProxiFyre dying.
    void switch_in_a_storm() {
        if (pick(2) == 0) {
            // The path fails for long enough to be seen, and comes back while the switch waits for the backend: the
            // old watchdog would let the programs go just before the switch stops it.
            world.faults.inject("socks5", {});
            live(DETECTION_TIME);
            world.faults.inject("allocate", {.kind = Fault::Kind::none,
                                             .times = 1,
                                             .delay = std::chrono::seconds{4 + pick(10)},
                                             .on_hit = [this] { world.faults.lift("socks5"); }});
        } else if (pick(2) == 0) {
            world.faults.inject("allocate",
                                {.kind = Fault::Kind::none, .times = 1, .delay = std::chrono::seconds{1 + pick(12)}});
        } else if (pick(2) == 0) {
            world.faults.inject("allocate", {.times = 1});
        }
        if (pick(2) == 0) world.faults.inject("wg", {.matching = "show", .skip = pick(2), .times = 1 + pick(2)});
        if (pick(2) == 0) {
            world.faults.inject("Set-NetFirewallRule",
                                {.matching = "-Enabled True", .skip = pick(3), .times = 2 + pick(6)});
        }
        if (pick(2) == 0) world.faults.lift("socks5");
        if (pick(4) == 0) {
            for (const auto& process : world.machine.processes("proxifyre")) process->kill();
        }
        controller->switch_via_pool(country(), pick(2) == 0 ? std::optional{list()} : std::nullopt);
    }

    /// Nothing of ours is left, but what is left by design for the next connect or start-up to remove: a tunnel
    /// service whose two removals the faults both struck, and rules whose removal they refused, once reported. The
    /// next connect and disconnect must then leave nothing.
    void expect_nothing_left() {
        const std::vector<std::string> left = leftovers();
        const bool rules_reported = std::ranges::any_of(
            all_events(), [](const ControllerEvent& event) { return event["step"] == "rules_left"; });
        for (const std::string& thing : left) {
            EXPECT_TRUE(thing.starts_with("service ") || (rules_reported && thing.starts_with("rule ")))
                << thing << "\n"
                << log.text();
        }
        if (!left.empty()) {
            world.faults.lift_all();
            const std::size_t again = mark();
            controller->connect_via_pool("BR", std::nullopt, "full");
            ASSERT_TRUE(await({"connected"}, again)) << log.text();
            controller->disconnect();
            ASSERT_TRUE(await({"disconnected"}, again)) << log.text();
            EXPECT_THAT(leftovers(), testing::IsEmpty()) << "after the next connect\n" << log.text();
        }
    }

    /// The user logs out, whatever the line is doing, as the window does it, and stays at the login screen for a
    /// while. The line's slot must have gone back with the session's token: the backend's slots are counted at once
    /// and again at the login screen, well before the backend's own time-out could take back one that the client
    /// forgot. Then the user signs in again, with nothing else of the line left.
    void log_out() {
        const auto state = controller->state();
        const Instant begun = clock.now();
        disconnect_then_sign_out(*controller, clock, LOGOUT_WAIT, [this] { access_token.set(std::nullopt); });
        const auto expect_no_slot = [&](std::string_view when) {
            EXPECT_THAT(held_slots(), testing::IsEmpty()) << when << " a logout in state " << state_value(state) << "\n"
                                                          << log.text();
        };
        if (clock.now() - begun < LOGOUT_WAIT) {
            expect_no_slot("right after");
            // A slot request still out when the user left is answered while they are at the login screen.
            pass(AT_LOGIN_SCREEN);
            expect_no_slot("at the login screen after");
        } else {
            // A line not at rest by the end of the bound gives its slot back after the sign-out, without a token: the
            // backend takes it back after its time-out, the price of a logout that does not wait for ever.
            clock.run_until([&] { return controller->at_rest(); }, 60s);
            pass(sandbox::SlotPool::SLOT_TTL + 1s);
            expect_no_slot("a time-out after");
        }
        access_token.set(demo_access_token(world));
        expect_nothing_left();
    }

    void step() {
        switch (pick(14)) {
            case 10: switch_in_a_storm(); break;
            case 11:
                // At rest, or in the middle of a connect or a switch that was just asked for.
                if (pick(3) == 0) {
                    operate();
                    live(std::chrono::milliseconds{pick(4000)});
                } else if (pick(2) == 0) {
                    switch_in_a_storm();
                    live(std::chrono::milliseconds{pick(4000)});
                }
                log_out();
                break;
            case 0:
            case 1:
            case 2: operate(); break;
            case 3:
                // Two operations in the same instant.
                operate();
                operate();
                break;
            case 4: world.faults.inject("socks5", {.times = 1 + pick(40)}); break;
            case 5:
                for (const auto& process : world.machine.processes("proxifyre")) process->kill();
                if (pick(2) == 0) world.faults.inject("proxifyre", {.times = 1 + pick(5)});
                break;
            case 6: {
                // One failed call at a time, so that a teardown's second try at a tunnel usually outlives it; a tool
                // that fails on every try leaves its service for the next connect or start to remove.
                const std::vector<std::string> targets{"allocate", "wireguard", "wg"};
                const std::string& target = targets[static_cast<std::size_t>(pick(3))];
                world.faults.lift(target);
                world.faults.inject(target, {.times = 1});
                break;
            }
            case 7: {
                // A whole run of PowerShell, or a single statement inside one that succeeds.
                const auto& [target, matching] =
                    FIREWALL_FAULTS[static_cast<std::size_t>(pick(static_cast<int>(FIREWALL_FAULTS.size())))];
                world.faults.inject(target, {.matching = matching, .times = 1 + pick(12)});
                break;
            }
            case 8:
                if (pick(2) == 0) {
                    world.faults.inject("handshake", {.times = 1 + pick(20)});
                } else {
                    // A slow backend, so that a watchdog's passes fall inside a switch.
                    world.faults.inject(
                        "allocate",
                        {.kind = Fault::Kind::none, .times = 1, .delay = std::chrono::seconds{1 + pick(12)}});
                }
                break;
            case 9:
                // A browser for the fail-safe to close, which now and then ignores the request.
                if (world.machine.processes("msedge").empty()) world.machine.start({"msedge.exe"});
                if (pick(2) == 0) world.faults.inject("msedge", {.kind = Fault::Kind::none, .matching = "WM_CLOSE"});
                break;
            default: world.faults.lift_all(); break;
        }
    }
};

#if defined(ZEPHYN_WALK_SEEDS)
constexpr std::uint32_t SEEDS = ZEPHYN_WALK_SEEDS;
#elif defined(__SANITIZE_THREAD__)
constexpr std::uint32_t SEEDS = 3;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t SEEDS = 20;
#else
constexpr std::uint32_t SEEDS = 200;
#endif

class RandomWalk : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomWalk, ProtectionHoldsAndTheEndIsClean) {
    // ZEPHYN_SEED repeats one walk; ZEPHYN_SEEDS_FROM moves the whole row of seeds elsewhere.
    const char* given = std::getenv("ZEPHYN_SEED");
    const char* from = std::getenv("ZEPHYN_SEEDS_FROM");
    if (given && GetParam() != 0) GTEST_SKIP() << "ZEPHYN_SEED walks one seed only";
    const std::uint32_t seed = given  ? static_cast<std::uint32_t>(std::stoul(given))
                               : from ? static_cast<std::uint32_t>(std::stoul(from)) + GetParam()
                                      : 1000 + GetParam();
    SCOPED_TRACE(fmt::format("seed {} (ZEPHYN_SEED={} repeats it)", seed, seed));
    Walk walk{seed};
    for (int i = 0; i < 30; ++i) {
        walk.step();
        walk.live(std::chrono::seconds{1 + walk.pick(25)});
    }
    walk.world.faults.lift_all();
    const std::size_t mark = walk.mark();
    walk.controller->disconnect();
    const bool ended = walk.clock.run_until(
        [&] {
            walk.controller->drain_events();
            return walk.controller->state() == ConnectionState::DISCONNECTED;
        },
        60s);
    ASSERT_TRUE(ended) << walk.log.text();
    // The user signs out, as a logout does once the state is DISCONNECTED: the slot must have gone back by then,
    // and is counted at once, before the backend's own time-out could take back one that the client forgot.
    walk.access_token.set(std::nullopt);
    EXPECT_THAT(walk.held_slots(), testing::IsEmpty()) << walk.log.text();
    if (walk.all_events().size() > mark) walk.await({"disconnected"}, mark, 10s);
    EXPECT_THAT(walk.violations, testing::IsEmpty()) << walk.log.text();
    walk.access_token.set(demo_access_token(walk.world));
    walk.expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomWalk, testing::Range(std::uint32_t{0}, SEEDS));

}  // namespace
}  // namespace zephyn
