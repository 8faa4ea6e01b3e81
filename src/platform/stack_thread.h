// Threads of the system's own: one with a stack of a chosen size, for work that recurses deeply, and one that
// nobody joins. Any thread.
#pragma once

#include <cstddef>
#include <functional>

namespace zephyn::platform {

/// The system's usual size, which is never refused.
inline constexpr std::size_t DEFAULT_STACK = 0;

/// Runs `body` on a new thread whose stack holds `bytes`, and waits for it to end. False, with `body` not run, when
/// the system refuses that size; with DEFAULT_STACK a thread that cannot start throws std::system_error instead.
/// What escapes `body` is thrown again here. Threads started later keep the usual size.
bool run_on_stack(std::size_t bytes, const std::function<void()>& body);

/// Starts `body` on a new thread that nobody joins, whose resources go back to the system when it ends. Throws
/// std::system_error when the system refuses the thread. What escapes `body` ends the process.
void start_detached(std::function<void()> body);

/// How much stack the calling thread has in all, used or not.
std::size_t this_thread_stack_size();

}  // namespace zephyn::platform
