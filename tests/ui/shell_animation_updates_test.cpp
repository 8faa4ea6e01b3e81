#include <QApplication>
#include <QObject>

#include <gmock/gmock.h>

#include "support/thread.h"
#include "ui/shell/animation_updates.h"

namespace zephyn {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

void settle() {
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

enum Control : AnimationUpdates::Key { glow, ring, centre };

TEST(AnimationUpdates, TicksBetweenTwoFlushesSendEachNamedControlOnceAndOnlyAfterAnyAreNamed) {
    QObject window;
    std::vector<std::vector<AnimationUpdates::Key>> sent;
    std::unique_ptr<AnimationUpdates> updates;
    updates = std::make_unique<AnimationUpdates>(window, [&](const auto& keys) {
        sent.push_back(keys);
        // Named while this flush runs: the next flush carries it.
        if (sent.size() == 1) {
            const Thread tick =
                start_thread("Zephyn-anim", [address = updates->address()] { address.update({centre}); });
            ASSERT_TRUE(tick.join(get_clock(), 30s));
        }
    });
    const AnimationUpdates::Address address = updates->address();
    const Thread tick = start_thread("Zephyn-anim", [address] {
        address.update({});
        address.update({ring, glow});
        address.update({glow, ring});
        address.update({glow});
    });
    ASSERT_TRUE(tick.join(get_clock(), 30s));
    EXPECT_THAT(sent, IsEmpty());
    settle();
    EXPECT_THAT(sent, ElementsAre(ElementsAre(ring, glow), ElementsAre(centre)));

    address.update({});
    settle();
    EXPECT_EQ(sent.size(), 2U);
}

TEST(AnimationUpdates, NothingIsSentForAWindowThatIsGone) {
    int sends = 0;
    auto window = std::make_unique<QObject>();
    auto updates = std::make_unique<AnimationUpdates>(*window, [&](const auto&) { ++sends; });
    const AnimationUpdates::Address address = updates->address();
    address.update({glow});
    updates.reset();
    settle();
    window.reset();
    address.update({ring});
    settle();
    EXPECT_EQ(sends, 0);
}

}  // namespace
}  // namespace zephyn
