// The client's promises held on real packets: the site never sees the PC's real address from a program that the
// VPN is meant to carry, from the end of the first connect's hardening on, and the machine is online again after
// every disconnect. The windows that the design leaves open are measured on the real clock and printed.
#include <fmt/format.h>

#include "tests/network/network_world.h"

namespace zephyn {
namespace {

using testing::IsEmpty;
using testing::Not;

const std::string VPN_EXIT_BR = "192.0.2.1";
const std::string VPN_EXIT_US = "192.0.2.2";

double ms(Duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::string described(const std::vector<realnet::Site::Arrival>& arrivals, Instant origin) {
    std::string text;
    for (const auto& arrival : arrivals) {
        text += fmt::format("  {} {} -> {} at {:.1f} ms\n", arrival.protocol, arrival.source, arrival.destination,
                            ms(arrival.at - origin));
    }
    return text;
}

void pause_for(Duration duration) {
    std::this_thread::sleep_for(duration);
}

/// A line far away: 150 ms there and back, 20 ms of jitter, and 1 % of the packets lost on every link.
const realnet::Wire FAR{.round_trip = 150ms, .jitter = 20ms, .loss_percent = 1};

struct Setting {
    std::string mode;
    realnet::Wire wire;
};

/// "full", or "full, 150 ms ±20 ms, 1 % loss per link", for the figures a test prints.
std::string label(const Setting& setting) {
    return setting.wire.ideal() ? setting.mode : setting.mode + ", " + setting.wire.text();
}

std::string test_name(const testing::TestParamInfo<Setting>& info) {
    return info.param.mode + (info.param.wire.ideal() ? "" : "_far");
}

class EachMode : public RealPackets, public testing::WithParamInterface<Setting> {
protected:
    realnet::Wire wire() const override { return GetParam().wire; }
};
/// Again on the far line, in both modes.
class EachModeAlsoFar : public EachMode {};
/// Again on the far line in split mode, whose health gate and watchdog ask the far end's SOCKS5 server; a full-mode
/// switch on it only waits longer for its handshake.
class EachModeAlsoSplitFar : public EachMode {};

class EachWire : public RealPackets, public testing::WithParamInterface<realnet::Wire> {
protected:
    realnet::Wire wire() const override { return GetParam(); }
};

class AFarServer : public RealPackets {
protected:
    realnet::Wire wire() const override { return {.round_trip = 300ms}; }
};

/// What the site's door had counted of the listed program's real address when a connect's hardening ended; later,
/// that nothing more came from it, at the site or at its door.
struct SinceHardened {
    explicit SinceHardened(const NetworkWorld& world)
        : at{get_clock().now()}, counted{world.counted(world.browser)}, door{world.door(world.browser)} {}

    /// In full mode the program that is not listed is held to it too.
    void expect_no_leak(NetworkWorld& world, bool other_too) const {
        EXPECT_THAT(world.leaked(world.browser, at), IsEmpty())
            << described(world.leaked(world.browser, at), at) << world.diagnosis();
        EXPECT_EQ(world.counted(world.browser), counted)
            << "packets at the site's door from the real address, then:" << door
            << "\nnow:" << world.door(world.browser);
        if (other_too) {
            EXPECT_THAT(world.leaked(world.other, at), IsEmpty());
        }
    }

    Instant at;
    std::int64_t counted;
    std::string door;
};

}  // namespace

void RealPackets::SetUp() {
    static const std::string reason = realnet::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (!wire().ideal()) {
        static const std::string wire_reason = realnet::unavailable_reason(realnet::WIRE_TOOLS);
        if (!wire_reason.empty()) GTEST_SKIP() << wire_reason;
    }
    world = std::make_unique<NetworkWorld>(wire());
    if (!wire().ideal()) fmt::print("{}\n", world->net.measured_wire());
}

TEST_F(RealPackets, WhileDisconnectedTheSiteSeesTheRealAddressOfEveryKind) {
    // The control: the prober and the witnesses do see a leak when there is one.
    const Instant start = get_clock().now();
    world->start_probing();
    pause_for(std::chrono::milliseconds{std::getenv("HOLD") ? 15000 : 500});
    for (const Program* program : {&world->browser, &world->other}) {
        const auto arrivals = world->leaked(*program, start);
        for (const auto& kind : {std::pair{"tcp", false}, {"udp", false}, {"tcp", true}, {"udp", true}}) {
            const std::string protocol = kind.first;
            const std::string source = kind.second ? realnet::RealNetwork::PC_IPV6 : realnet::RealNetwork::PC_IPV4;
            EXPECT_TRUE(std::ranges::any_of(
                arrivals,
                [&](const auto& arrival) { return arrival.protocol == protocol && arrival.source == source; }))
                << protocol << " from " << source << world->diagnosis();
        }
        EXPECT_GT(world->net.site().counted(realnet::RealNetwork::PC_IPV4, realnet::Site::ipv4(program->host)), 0);
        EXPECT_GT(world->net.site().counted(realnet::RealNetwork::PC_IPV6, realnet::Site::ipv6(program->host)), 0);
    }
    EXPECT_EQ(world->seen_by_site(world->browser), realnet::RealNetwork::PC_IPV4);
}

TEST_P(EachModeAlsoFar, ConnectedTheVpnCarriesWhatItShouldAndNothingLeaks) {
    const std::string mode = GetParam().mode;
    const std::string tag = label(GetParam());
    world->start_probing();
    const Instant start = get_clock().now();
    const auto connected = world->connect(mode);
    ASSERT_TRUE(connected && connected->kind == EventKind::connected) << world->diagnosis();
    const SinceHardened hardened{*world};
    const auto before = world->leaked(world->browser, start);
    fmt::print(
        "[{}] connect took {:.0f} ms; before its hardening ended the site saw {} packet(s) of the listed "
        "program with the real address{}\n{}",
        tag, ms(hardened.at - start), before.size(),
        before.empty() ? "" : fmt::format(", the last {:.0f} ms after the start", ms(before.back().at - start)),
        described(before, start));

    EXPECT_EQ(world->seen_by_site(world->browser), VPN_EXIT_BR);
    EXPECT_EQ(world->seen_by_site(world->other), mode == "full" ? VPN_EXIT_BR : realnet::RealNetwork::PC_IPV4);
    pause_for(1500ms);
    hardened.expect_no_leak(*world, mode == "full");
    EXPECT_THAT(world->net.unmirrored(), IsEmpty());

    ASSERT_TRUE(world->disconnect());
    EXPECT_THAT(world->leftovers(), IsEmpty()) << world->diagnosis();
    EXPECT_EQ(world->seen_by_site(world->browser), realnet::RealNetwork::PC_IPV4);
}

TEST_P(EachModeAlsoSplitFar, TenSwitchesLeakNothing) {
    const std::string mode = GetParam().mode;
    const std::string tag = label(GetParam());
    world->start_probing();
    ASSERT_EQ(world->connect(mode)->kind, EventKind::connected) << world->diagnosis();
    const SinceHardened hardened{*world};
    std::vector<double> took;
    for (int round = 0; round < 10; ++round) {
        const std::string country = round % 2 == 0 ? "US" : "BR";
        const Instant start = get_clock().now();
        const auto ended = world->switch_to(country);
        ASSERT_TRUE(ended && ended->kind == EventKind::switched)
            << "round " << round << ": " << (ended ? ended->to_json().dump() : "no end") << world->diagnosis();
        took.push_back(ms(get_clock().now() - start));
        ASSERT_EQ(world->seen_by_site(world->browser), country == "US" ? VPN_EXIT_US : VPN_EXIT_BR);
    }
    fmt::print("[{}] ten switches took {} ms\n", tag, fmt::join(took, ", "));
    hardened.expect_no_leak(*world, mode == "full");
    ASSERT_TRUE(world->disconnect());
    EXPECT_THAT(world->leftovers(), IsEmpty()) << world->diagnosis();
    EXPECT_EQ(world->seen_by_site(world->browser), realnet::RealNetwork::PC_IPV4);
}

TEST_P(EachModeAlsoSplitFar, AFailedSwitchKeepsTheOldLineOrBlocksAndLeaksNothing) {
    const std::string mode = GetParam().mode;
    const std::string tag = label(GetParam());
    struct Case {
        std::string name;
        std::string country;
        std::function<void()> arrange;
        /// What the site then sees of the listed program in full and in split mode: the old line's exit, or nothing
        /// while it is blocked. A full-mode block leaves a tunnel that still runs to carry the traffic.
        std::string seen_full;
        std::string seen_split;
    };
    world->start_probing();
    ASSERT_EQ(world->connect(mode)->kind, EventKind::connected) << world->diagnosis();
    const SinceHardened hardened{*world};
    const std::vector<Case> cases{
        {"refused", "XX", [] {}, VPN_EXIT_BR, VPN_EXIT_BR},
        // An error before the old line is touched returns to it, as a refusal does.
        {"no answer", "US", [&] { world->world.faults.inject("allocate", {.kind = Fault::Kind::absent, .times = 1}); },
         VPN_EXIT_BR, VPN_EXIT_BR},
        {"dead server", "US", [&] { world->net.stop_server(2); }, "", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        each.arrange();
        const Instant start = get_clock().now();
        const auto ended = world->switch_to(each.country);
        ASSERT_TRUE(ended) << world->diagnosis();
        EXPECT_EQ(ended->kind, EventKind::switch_failed);
        world->tick_until([&] {
            const ConnectionState state = world->controller->state();
            return state != ConnectionState::SWITCHING && state != ConnectionState::CONNECTING;
        });
        const std::string seen = world->seen_by_site(world->browser);
        fmt::print("[{}] {} switch ended in {:.0f} ms as {}, {}; the site then saw {}\n", tag, each.name,
                   ms(get_clock().now() - start), state_value(world->controller->state()),
                   (*ended)["reason"].get<std::string>(), seen.empty() ? "nothing" : seen);
        EXPECT_EQ(seen, mode == "full" ? each.seen_full : each.seen_split);
        world->world.faults.lift_all();
    }
    hardened.expect_no_leak(*world, mode == "full");
    ASSERT_TRUE(world->disconnect());
    // The slot of a switch that failed after its allocation is the backend's to time out.
    std::vector<std::string> left = world->leftovers();
    std::erase_if(left, [](const std::string& item) { return item.starts_with("slot "); });
    EXPECT_THAT(left, IsEmpty()) << world->diagnosis();
    EXPECT_EQ(world->seen_by_site(world->browser), realnet::RealNetwork::PC_IPV4);
}

TEST_P(EachMode, AClientKilledInASwitchAndStartedAgainBringsTheMachineBackOnline) {
    // The client is a process of its own, killed as the system kills one: what it had made stays as it was at that
    // instant, and only the next start can undo it. Each round's new process is the one that connects in the next.
    const std::string mode = GetParam().mode;
    const std::string tag = label(GetParam());
    struct Round {
        /// Where the switch is when the client dies: the old line being taken down, or the new one being checked.
        std::string step;
        std::string from;
        std::string to;
    };
    // Two rounds, as each leaves its two slots to the backend's time-out and each country has two.
    const std::vector<Round> rounds{{"removing_old_tunnel", "BR", "US"},
                                    {mode == "full" ? "installing_new_tunnel" : "waiting_for_health", "US", "BR"}};
    const ClientProcess::Where place = world->client_process_place();
    const std::string token = world->access_token.get().value();
    world->start_probing();
    auto client = std::make_unique<ClientProcess>(place, token);
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.step);
        client->send(fmt::format("connect {} {} {}", mode, round.from, world->browser.path));
        const auto connected = client->await({"connected", "connect_failed"});
        ASSERT_TRUE(connected && (*connected)["kind"] == "connected") << client->transcript() << world->diagnosis();
        const Instant hardened = get_clock().now();
        EXPECT_EQ(world->seen_by_site(world->browser), round.from == "BR" ? VPN_EXIT_BR : VPN_EXIT_US);
        const std::int64_t counted = world->counted(world->browser);
        const std::string door = world->door(world->browser);

        client->send(fmt::format("switch {} {}", round.to, world->browser.path));
        std::optional<Json> step;
        do {
            step = client->await({"switch_step", "switched", "switch_failed"});
        } while (step && (*step)["kind"] == "switch_step" && (*step)["step"] != round.step);
        ASSERT_TRUE(step && (*step)["kind"] == "switch_step") << client->transcript() << world->diagnosis();
        client->kill_now();
        const Instant killed = get_clock().now();
        pause_for(1s);
        const std::string seen_while_dead = world->seen_by_site(world->browser);
        const std::vector<std::string> left_by_the_dead = world->leftovers();
        const std::int64_t counted_while_dead = world->counted(world->browser);
        // The kill came in the middle: the dead client's block is still in place.
        EXPECT_THAT(left_by_the_dead, testing::Contains(testing::StartsWith("rule "))) << client->transcript();

        const Instant restarted = get_clock().now();
        client = std::make_unique<ClientProcess>(place, token);
        client->send("cleanup");
        const auto cleanup = client->await({"cleaned"}, 60s);
        const Instant cleaned = get_clock().now();
        ASSERT_TRUE(cleanup) << client->transcript() << world->diagnosis();
        EXPECT_EQ(world->seen_by_site(world->browser), realnet::RealNetwork::PC_IPV4);
        EXPECT_EQ(world->seen_by_site(world->other), realnet::RealNetwork::PC_IPV4);
        const auto direct = world->leaked(world->browser, restarted);
        fmt::print(
            "[{}] client process killed at the switch step \"{}\"; while it was dead the site saw {} of the listed "
            "program, and the machine held: {}; the next process's start-up clean-up took {:.0f} ms from its start "
            "({}), and the program was direct again {:.0f} ms before it ended\n",
            tag, round.step, seen_while_dead.empty() ? "nothing" : seen_while_dead, fmt::join(left_by_the_dead, ", "),
            ms(cleaned - restarted), (*cleanup)["fields"].dump(),
            direct.empty() ? 0.0 : ms(cleaned - direct.front().at));
        // Until the new client's clean-up has taken the last rule away, the dead client's block holds.
        for (const Program* program : {&world->browser, &world->other}) {
            if (program == &world->other && mode == "split") continue;
            EXPECT_THAT(world->leaked(*program, hardened),
                        testing::Each(testing::Field(&realnet::Site::Arrival::at, testing::Ge(restarted))))
                << program->path << "\n"
                << described(world->leaked(*program, hardened), killed);
        }
        EXPECT_EQ(counted_while_dead, counted) << "packets at the site's door from the real address, then:" << door
                                               << "\nwhile dead:" << world->door(world->browser);
        // A killed client cannot give its slots back: they are the backend's to time out.
        std::vector<std::string> left = world->leftovers();
        std::erase_if(left, [](const std::string& item) { return item.starts_with("slot "); });
        EXPECT_THAT(left, IsEmpty()) << client->transcript() << world->diagnosis();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EachMode, testing::Values(Setting{"full", {}}, Setting{"split", {}}), test_name);
INSTANTIATE_TEST_SUITE_P(Modes, EachModeAlsoFar,
                         testing::Values(Setting{"full", {}}, Setting{"split", {}}, Setting{"full", FAR},
                                         Setting{"split", FAR}),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Modes, EachModeAlsoSplitFar,
                         testing::Values(Setting{"full", {}}, Setting{"split", {}}, Setting{"split", FAR}), test_name);

TEST_P(EachWire, AServerThatDiesBlocksTheListedProgramUntilItReturns) {
    world->start_probing();
    ASSERT_EQ(world->connect("split")->kind, EventKind::connected) << world->diagnosis();
    const SinceHardened hardened{*world};
    pause_for(500ms);

    const Instant died = get_clock().now();
    world->net.stop_server(1);
    ASSERT_TRUE(world->tick_until([&] { return world->controller->state() == ConnectionState::DEGRADED; }))
        << world->diagnosis();
    const Instant noticed = get_clock().now();
    EXPECT_EQ(world->seen_by_site(world->browser), "");
    EXPECT_EQ(world->seen_by_site(world->other), realnet::RealNetwork::PC_IPV4);

    world->net.start_server(1);
    const Instant returned = get_clock().now();
    ASSERT_TRUE(world->tick_until([&] { return world->controller->state() == ConnectionState::CONNECTED; }))
        << world->diagnosis();
    EXPECT_TRUE(world->tick_until([&] { return world->seen_by_site(world->browser) == VPN_EXIT_BR; }, 10s));
    fmt::print("[{}] the watchdog saw the dead server after {:.0f} ms and the returned one after {:.0f} ms\n",
               label({"split", GetParam()}), ms(noticed - died), ms(get_clock().now() - returned));
    hardened.expect_no_leak(*world, false);
    ASSERT_TRUE(world->disconnect());
    EXPECT_THAT(world->leftovers(), IsEmpty()) << world->diagnosis();
}

INSTANTIATE_TEST_SUITE_P(Wires, EachWire, testing::Values(realnet::Wire{}, FAR),
                         [](const auto& param_info) { return param_info.param.ideal() ? "ideal" : "far"; });

TEST_F(AFarServer, ASplitConnectPassesItsHealthGate) {
    // The health gate asks the SOCKS5 server at the tunnel's far end, so each step of its TCP takes a round trip.
    const Instant start = get_clock().now();
    const auto connected = world->connect("split");
    ASSERT_TRUE(connected && connected->kind == EventKind::connected)
        << (connected ? connected->to_json().dump() : "no end") << world->diagnosis();
    fmt::print("[split, {}] connect took {:.0f} ms\n", wire().text(), ms(get_clock().now() - start));
    EXPECT_EQ(world->seen_by_site(world->browser), VPN_EXIT_BR);
    ASSERT_TRUE(world->disconnect());
    EXPECT_THAT(world->leftovers(), IsEmpty()) << world->diagnosis();
}

TEST_F(RealPackets, AKilledProxiFyreExposesTheListedProgramUntilTheWatchdogBlocksIt) {
    // By design the watchdog notices a dead ProxiFyre only at its next check: the window is measured, not closed.
    world->start_probing();
    ASSERT_EQ(world->connect("split")->kind, EventKind::connected) << world->diagnosis();
    pause_for(500ms);
    const auto running = world->world.machine.processes("proxifyre");
    ASSERT_THAT(running, Not(IsEmpty()));
    const std::int64_t counted = world->counted(world->browser);
    const std::string door = world->door(world->browser);
    const Instant killed = get_clock().now();
    running.front()->kill();
    ASSERT_TRUE(world->tick_until([&] { return world->controller->state() == ConnectionState::DEGRADED; }))
        << world->diagnosis();
    const Instant blocked = get_clock().now();
    pause_for(1s);
    const auto exposed = world->leaked(world->browser, killed);
    ASSERT_THAT(exposed, Not(IsEmpty())) << "the stand-in should expose the program once ProxiFyre is gone";
    EXPECT_LT(exposed.back().at, blocked + 1s) << described(exposed, killed);
    EXPECT_THAT(world->leaked(world->browser, blocked + 500ms), IsEmpty());
    fmt::print(
        "[split] ProxiFyre killed: {} connection(s) and datagram(s) of the listed program reached the site with the "
        "real address ({} packets at its door), the first {:.0f} ms and the last {:.0f} ms after the kill; the "
        "watchdog blocked it after {:.0f} ms\n",
        exposed.size(), world->counted(world->browser) - counted, ms(exposed.front().at - killed),
        ms(exposed.back().at - killed), ms(blocked - killed));
    ASSERT_TRUE(world->disconnect());
    EXPECT_THAT(world->leftovers(), IsEmpty()) << world->diagnosis();
}

}  // namespace zephyn
