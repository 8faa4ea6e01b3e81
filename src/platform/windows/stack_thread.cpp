#include "platform/stack_thread.h"

#include <windows.h>

#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>

#include <process.h>

namespace zephyn::platform {
namespace {

struct Job {
    const std::function<void()>& body;
    std::exception_ptr failure;
};

unsigned __stdcall run_job(void* data) {
    auto& job = *static_cast<Job*>(data);
    try {
        job.body();
    } catch (...) {
        job.failure = std::current_exception();
    }
    return 0;
}

unsigned __stdcall run_detached(void* data) {
    const std::unique_ptr<std::function<void()>> body{static_cast<std::function<void()>*>(data)};
    (*body)();
    return 0;
}

}  // namespace

bool run_on_stack(std::size_t bytes, const std::function<void()>& body) {
    if (bytes > std::numeric_limits<unsigned>::max()) return false;
    Job job{body, nullptr};
    // Only the reservation is of that size; pages are committed as the stack grows into them.
    const unsigned flags = bytes == DEFAULT_STACK ? 0 : STACK_SIZE_PARAM_IS_A_RESERVATION;
    const auto thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(bytes), &run_job, &job, flags, nullptr));
    if (!thread && bytes != DEFAULT_STACK) return false;
    if (!thread) throw std::system_error{errno, std::generic_category(), "_beginthreadex"};
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

// Not a detached std::thread: under MinGW that one is a winpthreads thread, whose bookkeeping of a detached thread
// races with the start of the next one, so that a thread now and then set out on another's freed state and crashed on
// its way in, or ran nothing (seen under Wine, with threads started from several threads at once). Closing the
// handle is all that the system's own threads need.
void start_detached(std::function<void()> body) {
    auto job = std::make_unique<std::function<void()>>(std::move(body));
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &run_detached, job.get(), 0, nullptr));
    if (!thread) throw std::system_error{errno, std::generic_category(), "_beginthreadex"};
    job.release();
    CloseHandle(thread);
}

std::size_t this_thread_stack_size() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
}

}  // namespace zephyn::platform
