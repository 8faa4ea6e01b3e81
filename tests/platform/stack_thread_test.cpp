#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "support/thread.h"

namespace zephyn {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t MiB = std::size_t{1} << 20;

std::size_t ordinary_thread_stack() {
    std::size_t size = 0;
    std::thread{[&] { size = platform::this_thread_stack_size(); }}.join();
    return size;
}

TEST(StackThread, TheBodyRunsNamedOnTheStackItAskedForAndNoLaterThreadGetsIt) {
    const std::size_t usual = ordinary_thread_stack();
    ASSERT_GT(usual, 0U);
    for (const std::size_t bytes : {256 * MiB, 128 * MiB}) {
        std::size_t seen = 0;
        std::string name;
        EXPECT_TRUE(run_with_stack("flet-main", bytes, [&] {
            seen = platform::this_thread_stack_size();
            name = current_thread_name();
        }));
        EXPECT_GE(seen, bytes);
        EXPECT_LT(seen, bytes + 4 * MiB);
        EXPECT_EQ(name, "flet-main");
    }
    EXPECT_EQ(ordinary_thread_stack(), usual);
    std::size_t started = 0;
    start_thread("later", [&] { started = platform::this_thread_stack_size(); }).join(get_clock());
    EXPECT_EQ(started, usual);
}

TEST(StackThread, ARefusedSizeRunsNothingAndTheUsualSizeIsNotRefused) {
    bool ran = false;
    EXPECT_FALSE(run_with_stack("flet-main", std::numeric_limits<std::size_t>::max(), [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(run_with_stack("flet-main", platform::DEFAULT_STACK, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(StackThread, WhatEscapesTheBodyGoesToTheThreadHook) {
    std::string reported;
    const ThreadHook previous = set_thread_hook([&](std::exception_ptr, const std::string& name) { reported = name; });
    EXPECT_TRUE(run_with_stack("flet-main", 128 * MiB, [] { throw std::runtime_error{"loop failed"}; }));
    set_thread_hook(previous);
    EXPECT_EQ(reported, "flet-main");
}

// Four threads that each start threads as fast as they can, as the controller, the window and the sandbox's server
// do at once. Under MinGW a detached std::thread set out on another's freed state about once in a few hundred:
// that thread then crashed on its way in, or ran nothing.
TEST(StartedThreads, ThreadsStartedFromSeveralThreadsAtOnceEachRunTheirOwnBodyOnce) {
    constexpr int STARTERS = 4;
    constexpr int EACH = 500;
    std::vector<std::atomic<int>> runs(STARTERS * EACH);
    std::vector<std::thread> starters;
    starters.reserve(STARTERS);
    std::vector<std::vector<Thread>> started(STARTERS);
    for (int starter = 0; starter < STARTERS; ++starter) {
        starters.emplace_back([&, starter] {
            for (int i = starter * EACH; i < (starter + 1) * EACH; ++i) {
                started[starter].push_back(start_thread("burst", [&runs, i] { ++runs[i]; }));
            }
        });
    }
    for (std::thread& starter : starters) starter.join();
    for (const auto& threads : started) {
        for (const Thread& thread : threads) ASSERT_TRUE(thread.join(get_clock(), 30s));
    }
    EXPECT_THAT(std::vector<int>(runs.begin(), runs.end()), testing::Each(1));
}

}  // namespace
}  // namespace zephyn
