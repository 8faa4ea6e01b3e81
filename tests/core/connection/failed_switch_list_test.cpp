// A switch to a new list that fails before the old line is touched leaves the old list's rules exactly: the programs
// that the new list adds are neither blocked nor named by a rule, now or when the old line's watchdog arms.
#include "tests/core/connection/connection_world.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

class FailedSwitchList : public ConnectionTest {
protected:
    const std::string browser = program("Edge/msedge.exe");
    const std::string tool = program("Tools/tool.exe");
    const std::string other = program("Other/other.exe");

    /// The programs that the kill switch's program rules name.
    std::vector<std::string> named() const {
        std::vector<std::string> programs;
        for (const auto& rule : world.firewall.rules()) {
            if (rule.display_name.starts_with(rule_prefixes().apps.current)) programs.push_back(rule.program);
        }
        return programs;
    }
};

TEST_F(FailedSwitchList, AFailedSwitchToANewListRestoresTheOldListsRulesExactly) {
    std::size_t from = mark();
    controller->connect_via_pool("BR", std::vector{tool}, "split");
    ASSERT_EQ(await({"connected", "connect_failed"}, from)->kind, EventKind::connected) << log.text();
    ASSERT_THAT(named(), ElementsAre(windows_path::normalize(tool)));

    for (const char* country : {"XX", "US"}) {
        SCOPED_TRACE(country);
        // No slot in XX; in US the backend cannot be reached at all.
        if (std::string{country} == "US") world.faults.inject("allocate", {.kind = Fault::Kind::absent, .times = 1});
        from = mark();
        controller->switch_via_pool(country, std::vector{browser, tool, other});
        ASSERT_EQ(await({"switched", "switch_failed"}, from)->kind, EventKind::switch_failed);
        ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED; }, 30s)) << log.text();
        EXPECT_THAT(named(), ElementsAre(windows_path::normalize(tool)));
        EXPECT_FALSE(blocked(browser));
        EXPECT_FALSE(blocked(tool));
    }

    // The old line's path fails: its watchdog blocks what the old list names, and nothing more.
    world.faults.inject("socks5", {});
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::DEGRADED; }, 30s));
    EXPECT_TRUE(blocked(tool));
    EXPECT_FALSE(blocked(browser));
    EXPECT_FALSE(blocked(other));
    world.faults.lift("socks5");
    ASSERT_TRUE(tick_until([&] { return controller->state() == ConnectionState::CONNECTED && !blocked(tool); }, 60s));

    // The next switch carries the old list over, and its rules name that list alone.
    from = mark();
    controller->switch_via_pool("US");
    ASSERT_EQ(await({"switched", "switch_failed"}, from)->kind, EventKind::switched) << log.text();
    EXPECT_THAT(named(), UnorderedElementsAre(windows_path::normalize(tool)));
}

}  // namespace
}  // namespace zephyn
