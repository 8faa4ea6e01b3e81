// One direction of a speed test: parallel streams against one server, within a budget of bytes, and the window of
// their progress that the figure is taken over. Made, run and dropped by one call of SpeedTest, on its thread; the
// streams run on threads of their own, which run() waits for.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/desktop/speed_test.h"
#include "core/desktop/speed_test_progress.h"

namespace zephyn {

/// `url` with `parameter` added to its query.
std::string with_query(const std::string& url, const std::string& parameter);
/// A parameter that keeps caches along the way from answering for the server.
std::string cache_buster();

class SpeedTestDirection {
public:
    enum class Way { download, upload };

    SpeedTestDirection(HttpClient& http, Clock& clock, const SpeedTestServer& server, const SpeedTestLimits& limits,
                       Way way);

    /// In bits per second, once the figure holds steady, the budget is spent or `end` comes. None when no byte
    /// moved and no transfer failed; throws SpeedTestError when one failed, or Cancelled on `stop`.
    std::optional<double> run(Instant end, const std::stop_token& stop);

private:
    /// The bytes one direction may still ask for. Its own lock guards it.
    class Budget {
    public:
        explicit Budget(std::int64_t bytes) : _left{bytes} {}
        /// How much of `wanted` the next transfer may take, in whole `units`; 0 once that is spent.
        std::int64_t claim(std::int64_t wanted, std::int64_t unit);
        /// What a transfer was granted and did not move.
        void give_back(std::int64_t bytes);

    private:
        std::mutex _mutex;
        std::int64_t _left;
    };

    /// The body of stream `index`'s thread.
    void _stream(std::size_t index);
    /// One transfer of `size` bytes, the stream having moved `moved` before it: the bytes it moved, or none when
    /// the direction is over. Throws HttpError.
    std::optional<std::int64_t> _download(std::size_t index, std::int64_t size, std::int64_t moved);
    std::optional<std::int64_t> _upload(std::size_t index, std::int64_t size, std::int64_t moved);
    /// Waits until the figure holds steady, the streams end or `end` comes; the window's start, if there is one.
    std::optional<Instant> _await_steady(Instant end);
    /// The figure once the streams are over.
    std::optional<double> _figure(const std::optional<Instant>& from) const;

    HttpClient& _http;
    Clock& _clock;
    const SpeedTestServer& _server;
    const SpeedTestLimits& _limits;
    const bool _up;
    const int _streams;
    const Instant _start;
    /// Random bytes that the uploads are cut from.
    const std::string _payload;
    SpeedTestProgress _progress;
    Budget _budget;
    std::atomic<int> _running;
    std::stop_source _all_ended;
    /// Cancels the transfers under way: once the figure is taken, or when the caller gives up.
    std::stop_source _cancel;

    mutable std::mutex _mutex;
    /// Why the last failed transfer failed.
    std::string _failure;
    /// Bytes handed to the network on the way up, for when no server confirms any.
    std::int64_t _sent = 0;
    Instant _last_sent;
};

}  // namespace zephyn
