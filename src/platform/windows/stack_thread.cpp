#include "platform/stack_thread.h"

#include <windows.h>

#include <cerrno>
#include <exception>
#include <limits>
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

std::size_t this_thread_stack_size() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return high - low;
}

}  // namespace zephyn::platform
