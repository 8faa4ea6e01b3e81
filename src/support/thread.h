// The one way to start a thread. It is named and detached, and shares ownership of what it touches: the process's
// exit neither joins it nor runs destructors under it. What escapes its body ends that thread alone. Any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/stack_thread.h"
#include "support/sync.h"

namespace zephyn {

/// A handle to watch a thread by; dropping it leaves the thread running. A default one stands for no thread.
class Thread {
public:
    Thread() = default;

    bool is_alive() const { return _finished && !_finished->is_set(); }
    bool is_current() const;

    /// Whether the thread has ended by the time-out or `stop`.
    bool join(Clock& clock, Duration timeout = FOREVER, std::stop_token stop = {}) const;

private:
    friend Thread start_thread(std::string name, std::function<void()> body);

    std::shared_ptr<const Event> _finished;
};

Thread start_thread(std::string name, std::function<void()> body);

/// Runs `body` on the calling thread the way start_thread does: under `name`, reporting what escapes.
/// False when something did.
bool run_as_thread(const std::string& name, const std::function<void()>& body);

/// Runs `body` as run_as_thread does, on a new thread whose stack holds `bytes` (platform::DEFAULT_STACK: the usual
/// size), and waits for it to end. False, with `body` not run, when the system refuses that size.
bool run_with_stack(const std::string& name, std::size_t bytes, const std::function<void()>& body);

/// The name given to start_thread, or "MainThread".
std::string current_thread_name();

/// Whether the calling thread has a name of its own.
bool on_started_thread();

/// How many threads from start_thread have not ended yet.
int running_threads();

/// Called on a dying thread with what escaped its body. Returns the hook that it replaces; the first one writes to
/// standard error.
using ThreadHook = std::function<void(std::exception_ptr failure, const std::string& thread_name)>;
ThreadHook set_thread_hook(ThreadHook hook);

}  // namespace zephyn
