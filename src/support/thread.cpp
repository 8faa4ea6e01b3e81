#include "support/thread.h"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "platform/thread_name.h"
#include "support/failure.h"
#include "support/scope_guard.h"

namespace zephyn {
namespace {

// A pointer, because under MinGW a thread_local that has a destructor crashes at thread exit.
thread_local const std::string* this_thread_name = nullptr;
// The event that the thread from start_thread sets as it ends, which tells the thread's handles apart.
thread_local const Event* this_thread_end = nullptr;

std::atomic<int> running{0};

struct HookHolder {
    std::mutex mutex;
    ThreadHook hook = [](std::exception_ptr failure, const std::string& name) {
        std::fputs(fmt::format("Exception in thread {}: {}\n", name, describe(std::move(failure))).c_str(), stderr);
    };
};

HookHolder& hook_holder() {
    static auto* const holder = new HookHolder;
    return *holder;
}

ThreadHook current_hook() {
    const std::lock_guard lock{hook_holder().mutex};
    return hook_holder().hook;
}

}  // namespace

bool Thread::is_current() const {
    return is_alive() && this_thread_end == _finished.get();
}

bool Thread::join(Clock& clock, Duration timeout, std::stop_token stop) const {
    return !_finished || _finished->wait(clock, timeout, std::move(stop));
}

Thread start_thread(std::string name, std::function<void()> body) {
    auto finished = std::make_shared<const Event>();
    ++running;
    ScopeGuard never_started{[] { --running; }};
    platform::start_detached([name = std::move(name), body = std::move(body), finished]() mutable {
        this_thread_end = finished.get();
        // The body gives up what it owns before anybody learns that the thread has ended.
        run_as_thread(name, [&] { std::exchange(body, nullptr)(); });
        finished->set();
        --running;
    });
    never_started.dismiss();

    Thread handle;
    handle._finished = std::move(finished);
    return handle;
}

bool run_as_thread(const std::string& name, const std::function<void()>& body) {
    platform::name_this_thread(name);
    const ScopeGuard forget_name{[previous = std::exchange(this_thread_name, &name)] { this_thread_name = previous; }};
    try {
        body();
        return true;
    } catch (...) {
        current_hook()(std::current_exception(), name);
        return false;
    }
}

bool run_with_stack(const std::string& name, std::size_t bytes, const std::function<void()>& body) {
    return platform::run_on_stack(bytes, [&] { run_as_thread(name, body); });
}

std::string current_thread_name() {
    return this_thread_name ? *this_thread_name : "MainThread";
}

bool on_started_thread() {
    return this_thread_name != nullptr;
}

int running_threads() {
    return running;
}

ThreadHook set_thread_hook(ThreadHook hook) {
    const std::lock_guard lock{hook_holder().mutex};
    return std::exchange(hook_holder().hook, std::move(hook));
}

}  // namespace zephyn
