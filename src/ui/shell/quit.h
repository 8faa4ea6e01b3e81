// The program's one quit. Once begun, only its clean-up or its hard deadline ends the process, both with status 0,
// whichever comes first: a stuck teardown, a stuck UI loop or the loop's return change nothing. What a cut-short
// teardown leaves on the machine, the next start's clean-up removes. Any thread.
#pragma once

#include <functional>

#include "support/clock.h"

namespace zephyn::quit {

inline constexpr Duration HARD_DEADLINE = 3s;
/// The least time from the start of the clean-up to the exit.
inline constexpr Duration MIN_BEFORE_EXIT = 700ms;
/// How long the clean-up waits for the controller to reach DISCONNECTED.
inline constexpr Duration DISCONNECT_WAIT = HARD_DEADLINE - 900ms;

bool begun();

/// Arms the deadline on a thread of its own, then runs `cleanup` on "quit-cleanup" and ends the process once it has
/// returned, though not before MIN_BEFORE_EXIT from the moment `cleanup` began. Only the first call does anything;
/// false for the others.
bool begin(Clock& clock, std::function<void()> cleanup);

/// For a thread whose return would end the process: once quit has begun, waits for quit to end it. Returns at once
/// when no quit has begun.
void hold_process_if_quitting();

}  // namespace zephyn::quit
