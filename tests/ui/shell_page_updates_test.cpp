#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gmock/gmock.h>

#include "support/thread.h"
#include "ui/shell/page_updates.h"

namespace zephyn {
namespace {

void settle() {
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

struct PageUpdatesTest : testing::Test {
    QWidget window;
    int repaints = 0;
    PageUpdates updates{window, [this] { ++repaints; }};
    /// What the changes did, on the UI thread.
    std::vector<std::pair<int, int>> applied;
    bool off_ui_thread = false;

    std::function<void()> change(int worker, int step) {
        return [this, worker, step] {
            off_ui_thread |= QThread::currentThread() != QApplication::instance()->thread();
            applied.emplace_back(worker, step);
        };
    }
};

TEST_F(PageUpdatesTest, ManyRequestsBetweenTwoFlushesGiveOneFlushThatAppliesThemInOrder) {
    std::vector<Thread> workers;
    workers.reserve(4);
    for (int worker = 0; worker < 4; ++worker) {
        workers.push_back(start_thread("worker", [this, worker, address = updates.address()] {
            for (int step = 0; step < 25; ++step) address.update(change(worker, step));
            address.update();
        }));
    }
    for (const Thread& worker : workers) ASSERT_TRUE(worker.join(get_clock(), 30s));
    updates.update(change(9, 0));  // the UI thread's own request waits for the loop too
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(repaints, 0);

    settle();
    EXPECT_EQ(updates.flushes(), 1U);
    EXPECT_EQ(repaints, 1);
    ASSERT_EQ(applied.size(), 101U);
    EXPECT_FALSE(off_ui_thread);
    for (int worker = 0; worker < 4; ++worker) {
        std::vector<int> steps;
        for (const auto& [who, step] : applied) {
            if (who == worker) steps.push_back(step);
        }
        EXPECT_TRUE(std::ranges::is_sorted(steps)) << worker;
    }
    EXPECT_EQ(applied.back(), std::pair(9, 0));

    updates.update();
    settle();
    EXPECT_EQ(updates.flushes(), 2U);
    EXPECT_EQ(repaints, 2);
}

TEST_F(PageUpdatesTest, AChangeThatComesDuringAFlushGoesOutWithAnotherOne) {
    updates.update([this, address = updates.address()] {
        applied.emplace_back(0, 0);
        const Thread worker = start_thread("worker", [this, address] { address.update(change(1, 0)); });
        ASSERT_TRUE(worker.join(get_clock(), 30s));
    });
    settle();
    EXPECT_THAT(applied, testing::ElementsAre(std::pair(0, 0), std::pair(1, 0)));
    EXPECT_EQ(updates.flushes(), 2U);
    EXPECT_EQ(repaints, 2);
}

TEST(PageUpdates, WhatComesForAWindowThatIsGoneIsDropped) {
    int runs = 0;
    auto window = std::make_unique<QWidget>();
    auto updates = std::make_unique<PageUpdates>(*window, [&] { ++runs; });
    const PageUpdates::Address address = updates->address();

    // Handed over, and then the updates go before the flush is delivered; then the window goes too.
    address.update([&] { ++runs; });
    updates.reset();
    settle();
    window.reset();
    const Thread worker = start_thread("worker", [&, address] { address.update([&] { ++runs; }); });
    ASSERT_TRUE(worker.join(get_clock(), 30s));
    settle();
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace zephyn
