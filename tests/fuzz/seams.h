// The seams through which a fuzz target hands its input to a reader, as the outside world would: a program whose
// standard output it is, a server whose answer's body it is, and a clock that never waits. For one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include <unistd.h>

#include "support/clock.h"
#include "support/http.h"
#include "support/process.h"

namespace zephyn::fuzz {

inline std::string text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// A promise that the reader keeps for every input. A broken one ends the program, as a sanitizer's finding does, so
/// that libFuzzer keeps the input and its replay fails.
inline void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

/// A folder of this process's own, empty at first, for what a reader writes or a target lays out; removed at exit.
inline const std::filesystem::path& own_folder() {
    struct Folder {
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("zephyn-fuzz-" + std::to_string(getpid()));
    };
    static const Folder folder;
    return folder.path;
}

/// Every program exits 0 with the input as its standard output; a long-lived child cannot be started.
class AnsweringRunner final : public ProcessRunner {
public:
    explicit AnsweringRunner(std::string out) : _out{std::move(out)} {}

    ProcessResult run(const Arguments& /*command*/, Duration /*timeout*/, std::stop_token /*stop*/) override {
        return {.outcome = ProcessResult::Outcome::exited, .exit_code = 0, .out = _out};
    }
    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& /*options*/) override {
        throw SpawnError{ProcessResult::unfinished(ProcessResult::Outcome::not_found, command.at(0))};
    }
    std::optional<std::vector<platform::RunningProcess>> processes_of_image(const std::string& /*name*/) override {
        return std::vector<platform::RunningProcess>{};
    }

private:
    std::string _out;
};

/// Every request is answered 200 with the input as its body.
class AnsweringServer final : public HttpClient {
public:
    explicit AnsweringServer(std::string body) : _body{std::move(body)} {}

    HttpResponse send(const HttpRequest& /*request*/, std::stop_token /*stop*/) override { return {200, _body, {}}; }

private:
    std::string _body;
};

/// Time jumps to each deadline at once, so that a reader's waits and retries cost nothing, and moves on by a
/// millisecond at each reading, so that a loop that runs until a time has passed ends. A wait without an end (for a
/// thread, say) lasts until its stop, as it would. Any thread.
class JumpingClock final : public Clock {
public:
    Instant now() const override {
        const std::lock_guard lock{_mutex};
        return _now += std::chrono::milliseconds{1};
    }
    WallTime wall() const override { return WallTime{} + std::chrono::hours{24 * 365 * 56} + (now() - Instant{}); }
    bool sleep_until(Instant deadline, std::stop_token stop) override {
        std::unique_lock lock{_mutex};
        if (deadline - _now > std::chrono::hours{24 * 365} && stop.stop_possible()) {
            std::condition_variable_any stopped;
            stopped.wait(lock, stop, [] { return false; });
        }
        if (stop.stop_requested()) return false;
        _now = std::max(_now, deadline);
        return true;
    }

private:
    mutable std::mutex _mutex;
    mutable Instant _now{std::chrono::hours{1}};
};

}  // namespace zephyn::fuzz

/// Each target's entry, which libFuzzer calls, and the replay of a corpus too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
