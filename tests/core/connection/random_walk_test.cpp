// Connects, switches, disconnects and faults in a random order that a seed fixes, holding the controller's two
// promises: while the state claims protection, a listed program is never let out without a working path for longer
// than the watchdog needs to see it; and after the last disconnect nothing of ours is left.
#include <random>

#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

/// Three failed passes of two seconds and a probe each, and the arming that follows them.
constexpr Duration DETECTION_TIME = 3 * (ProxiFyreWatchdog::POLL_INTERVAL_S + 2s) + 3s;

struct Walk : ConnectionWorld {
    explicit Walk(std::uint32_t seed) : random{seed} {}

    const std::vector<std::string> apps{program("Edge/msedge.exe"), program("Tools/tool.exe")};
    std::mt19937 random;
    std::map<std::string, Instant> exposed_since;
    std::vector<std::string> violations;

    int pick(int count) { return std::uniform_int_distribution<int>{0, count - 1}(random); }

    /// Whether a running ProxiFyre sends the program to a SOCKS5 server that works.
    bool path_works(const std::string& app) const {
        return std::ranges::any_of(world.proxifyre.redirects(), [&](const auto& redirect) {
            return redirect.app == app &&
                   world.socks5.answers(redirect.endpoint.substr(0, redirect.endpoint.find(':')));
        });
    }

    /// The first promise, looked at whenever the world comes to rest.
    void watch() {
        const ControllerSnapshot snapshot = controller->snapshot();
        const bool claims = snapshot.state == ConnectionState::CONNECTED ||
                            snapshot.state == ConnectionState::DEGRADED || snapshot.state == ConnectionState::SWITCHING;
        for (const std::string& app : apps) {
            if (!claims || snapshot.mode != "split" || blocked(app) || path_works(app)) {
                exposed_since.erase(app);
                continue;
            }
            const Instant since = exposed_since.try_emplace(app, clock.now()).first->second;
            if (clock.now() - since > DETECTION_TIME) {
                violations.push_back(fmt::format("{} let out without a working path for {:.1f} s in state {}", app,
                                                 in_seconds(clock.now() - since), state_value(snapshot.state)));
                exposed_since.erase(app);
            }
        }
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

    void step() {
        const std::vector<std::string> countries{"BR", "US"};
        switch (pick(9)) {
            case 0:
            case 1: controller->connect_via_pool(countries[pick(2)], apps, "split"); break;
            case 2: controller->connect_via_pool(countries[pick(2)], std::nullopt, "full"); break;
            case 3: controller->switch_via_pool(countries[pick(2)]); break;
            case 4: controller->disconnect(); break;
            case 5: world.faults.inject("socks5", {.times = 1 + pick(40)}); break;
            case 6:
                for (const auto& process : world.machine.processes("proxifyre")) process->kill();
                if (pick(2) == 0) world.faults.inject("proxifyre", {.times = 1 + pick(5)});
                break;
            case 7: {
                // One failed call at a time, so that a teardown's second try at a tunnel usually outlives it; a tool
                // that fails on every try leaves its service for the next connect or start to remove.
                const std::string target = pick(2) == 0 ? "allocate" : "wireguard";
                world.faults.lift(target);
                world.faults.inject(target, {.times = 1});
                break;
            }
            default: world.faults.lift_all(); break;
        }
    }
};

TEST(RandomWalk, ProtectionHoldsAndTheEndIsClean) {
    const char* given = std::getenv("ZEPHYN_SEED");
    const std::uint32_t seed = given ? static_cast<std::uint32_t>(std::stoul(given)) : std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {} (ZEPHYN_SEED={} repeats it)", seed, seed));
    Walk walk{seed};
    for (int i = 0; i < 30; ++i) {
        walk.step();
        walk.live(std::chrono::seconds{1 + walk.pick(25)});
    }
    walk.world.faults.lift_all();
    const std::size_t from = walk.mark();
    walk.controller->disconnect();
    const bool ended = walk.clock.run_until(
        [&] {
            walk.controller->drain_events();
            return walk.controller->state() == ConnectionState::DISCONNECTED;
        },
        60s);
    ASSERT_TRUE(ended) << walk.log.text();
    if (walk.all_events().size() > from) walk.await({"disconnected"}, from, 10s);
    // Past the backend's time-out, which takes back a slot that a failed switch had to leave behind.
    walk.pass(100s);
    EXPECT_THAT(walk.violations, testing::IsEmpty()) << walk.log.text();

    // A teardown tries to remove its tunnel twice. When the walk's faults struck both tries, one after the other, the
    // service is left, by design, for the next connect or start-up to remove; nothing else may be left.
    const std::vector<std::string> left = walk.leftovers();
    EXPECT_THAT(left, testing::Each(testing::StartsWith("service "))) << walk.log.text();
    if (!left.empty()) {
        const std::size_t again = walk.mark();
        walk.controller->connect_via_pool("BR", std::nullopt, "full");
        ASSERT_TRUE(walk.await({"connected"}, again)) << walk.log.text();
        walk.controller->disconnect();
        ASSERT_TRUE(walk.await({"disconnected"}, again)) << walk.log.text();
        walk.pass(100s);
        EXPECT_THAT(walk.leftovers(), testing::IsEmpty()) << "after the next connect\n" << walk.log.text();
    }
}

}  // namespace
}  // namespace zephyn
