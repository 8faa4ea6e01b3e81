#include "platform/stack_thread.h"

#include <exception>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace zephyn::platform {
namespace {

struct Job {
    const std::function<void()>& body;
    std::exception_ptr failure;
};

void* run_job(void* data) {
    auto& job = *static_cast<Job*>(data);
    try {
        job.body();
    } catch (...) {
        job.failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

bool run_on_stack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes)) {
        throw std::system_error{error, std::generic_category(), "pthread_attr_init"};
    }
    if (bytes != DEFAULT_STACK && pthread_attr_setstacksize(&attributes, bytes) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    Job job{body, nullptr};
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error && bytes != DEFAULT_STACK) return false;
    if (error) throw std::system_error{error, std::generic_category(), "pthread_create"};
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

void start_detached(std::function<void()> body) {
    std::thread{std::move(body)}.detach();
}

std::size_t this_thread_stack_size() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* base = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

}  // namespace zephyn::platform
