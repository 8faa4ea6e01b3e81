#include "core/desktop/speed_test_direction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "support/cancel.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
/// The most "ckSize" that servers send.
constexpr std::int64_t LAST_DOWNLOAD = 1024 * MIB;
/// Uploads start small, so that a slow network still finishes several within the time, and grow up to this, so that a
/// fast one is not slowed by the round trips between them. The servers take bodies of up to 20 MiB.
constexpr std::int64_t FIRST_UPLOAD = MIB / 16;
constexpr std::int64_t LAST_UPLOAD = 16 * MIB;
/// How often the figure is looked at, and the shortest window it is taken over.
constexpr Duration TICK = 100ms;
constexpr Duration MIN_WINDOW = 1s;
/// The two halves of a window that agree this closely show a steady pace.
constexpr double STEADY = 0.02;
/// Points of each stream in a window, so that each has moved whole transfers in it, not merely part of one: an upload
/// reports two, its start and its confirmation.
constexpr std::size_t MIN_POINTS = 4;

/// Random bytes, which no link on the way can compress.
std::string incompressible(std::int64_t bytes) {
    std::mt19937_64 generator{std::random_device{}()};
    std::string data(static_cast<std::size_t>(bytes), '\0');
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t word = generator();
        std::memcpy(&data[i], &word, 8);
    }
    return data;
}

}  // namespace

std::string with_query(const std::string& url, const std::string& parameter) {
    return url + (contains(url, "?") ? "&" : "?") + parameter;
}

std::string cache_buster() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return fmt::format("r={}", counter.fetch_add(1));
}

std::int64_t SpeedTestDirection::Budget::claim(std::int64_t wanted, std::int64_t unit) {
    const std::lock_guard lock{_mutex};
    const std::int64_t granted = std::min(wanted, _left) / unit * unit;
    _left -= granted;
    return granted;
}

void SpeedTestDirection::Budget::give_back(std::int64_t bytes) {
    const std::lock_guard lock{_mutex};
    _left += bytes;
}

SpeedTestDirection::SpeedTestDirection(HttpClient& http, Clock& clock, const SpeedTestServer& server,
                                       const SpeedTestLimits& limits, Way way)
    : _http{http},
      _clock{clock},
      _server{server},
      _limits{limits},
      _up{way == Way::upload},
      _streams{_up ? limits.upload_streams : limits.streams},
      _start{clock.now()},
      _payload{_up ? incompressible(std::min(LAST_UPLOAD, limits.max_bytes)) : ""},
      _progress{_streams, _start},
      _budget{limits.max_bytes},
      _running{_streams},
      _last_sent{_start} {}

std::optional<double> SpeedTestDirection::run(Instant end, const std::stop_token& stop) {
    const std::stop_callback forward{stop, [this] { _cancel.request_stop(); }};
    // The streams start together, so that the window in which all of them are under way comes early.
    std::vector<Thread> threads;
    threads.reserve(static_cast<std::size_t>(_streams));
    for (std::size_t i = 0; i < static_cast<std::size_t>(_streams); ++i) {
        threads.push_back(start_thread("speedtest-stream", [this, i] { _stream(i); }));
    }
    const std::optional<Instant> from = _await_steady(end);
    _cancel.request_stop();
    for (const Thread& thread : threads) thread.join(_clock);
    throw_if_stopped(stop);
    return _figure(from);
}

void SpeedTestDirection::_stream(std::size_t index) {
    const ScopeGuard ended{[&] {
        if (--_running == 0) _all_ended.request_stop();
    }};
    // A download asks for all of its stream's share at once: each request is a connection of its own, which has to be
    // set up and find its pace again. It is cut off once the figure is taken, so only what arrived counts.
    const std::int64_t share =
        std::clamp(_limits.max_bytes / _streams / MIB * MIB, std::min(MIB, _limits.max_bytes), LAST_DOWNLOAD);
    // Bodies of other sizes than the other streams' end at other times, so that the streams' waits for their answers
    // fall apart rather than together, which would leave the link idle.
    const auto spread = [&](std::int64_t size) {
        return _up ? size * (_streams + static_cast<std::int64_t>(index)) / (2 * _streams) : size;
    };
    std::int64_t moved = 0;
    std::int64_t wanted = _up ? FIRST_UPLOAD : share;
    while (!_cancel.stop_requested()) {
        const std::int64_t size = _budget.claim(spread(wanted), _up ? 1 : MIB);
        // The others would speed up on the link that this stream leaves, which the figure is not about.
        if (size <= 0) {
            _cancel.request_stop();
            return;
        }
        const Instant asked = _clock.now();
        _progress.add(index, asked, moved);
        std::optional<std::int64_t> done;
        try {
            done = _up ? _upload(index, size, moved) : _download(index, size, moved);
        } catch (const HttpError& error) {
            const std::lock_guard lock{_mutex};
            _failure = error.what();
            return;
        }
        if (!done || (!_up && *done == 0)) return;
        moved += *done;
        _budget.give_back(size - *done);
        if (_up) {
            // The next upload takes about an eighth of the time at this stream's pace, so that the streams confirm
            // several within the window.
            const double per_second = static_cast<double>(size) / std::max(in_seconds(_clock.now() - asked), 0.001);
            const auto fitting = static_cast<std::int64_t>(per_second * in_seconds(_limits.max_time) / 8);
            wanted = std::clamp(std::min(fitting, wanted * 4), FIRST_UPLOAD, LAST_UPLOAD);
        }
    }
}

std::optional<std::int64_t> SpeedTestDirection::_download(std::size_t index, std::int64_t size, std::int64_t moved) {
    std::stop_source cut;
    const EitherStop either{_cancel.get_token(), cut.get_token()};
    std::int64_t received = 0;
    HttpRequest request{
        .url = with_query(_server.download_url, fmt::format("ckSize={}&{}", size / MIB, cache_buster())),
        .timeout = _limits.silence};
    request.on_received = [&](std::int64_t so_far) {
        received = std::min(so_far, size);
        _progress.add(index, _clock.now(), moved + received);
        // A server that ignores "ckSize" would go on sending, and all of it would count against the quota.
        if (so_far >= size) cut.request_stop();
    };
    try {
        const HttpResponse answer = _http.send(request, either.token());
        if (answer.status != 200) throw HttpError{fmt::format("the server answered {}", answer.status)};
        if (received == 0 && !answer.body.empty()) {
            received = std::min(static_cast<std::int64_t>(answer.body.size()), size);
            _progress.add(index, _clock.now(), moved + received);
        }
    } catch (const Cancelled&) {
        if (_cancel.stop_requested()) return std::nullopt;
    }
    return received;
}

std::optional<std::int64_t> SpeedTestDirection::_upload(std::size_t index, std::int64_t size, std::int64_t moved) {
    HttpRequest request{.method = "POST",
                        .url = with_query(_server.upload_url, cache_buster()),
                        .headers = {{"Content-Type", "application/octet-stream"}},
                        .body = _payload.substr(0, static_cast<std::size_t>(size)),
                        .timeout = _limits.silence};
    std::int64_t reported = 0;
    request.on_sent = [&](std::int64_t so_far) {
        const std::lock_guard lock{_mutex};
        _sent += so_far - reported;
        _last_sent = _clock.now();
        reported = so_far;
    };
    try {
        const HttpResponse answer = _http.send(request, _cancel.get_token());
        if (answer.status != 200) throw HttpError{fmt::format("the server answered {}", answer.status)};
    } catch (const Cancelled&) {
        return std::nullopt;
    }
    // What a server confirms has arrived; what is merely sent may still wait in buffers on the way. The confirmed
    // bytes are spread over the time since the request, as they went.
    _progress.add(index, _clock.now(), moved + size);
    return size;
}

std::optional<Instant> SpeedTestDirection::_await_steady(Instant end) {
    // The window starts once every stream has moved bytes, so that neither setting up the connections nor the streams'
    // start counts. It moves on while its later half is faster than its earlier, and the figure is taken once both
    // agree.
    std::optional<Instant> from;
    for (;;) {
        const EitherStop wake{_all_ended.get_token(), _cancel.get_token()};
        const bool ticked = _clock.sleep_until(std::min(_clock.now() + TICK, end), wake.token());
        if (!from) from = _progress.up();
        const Instant known = _progress.known_until();
        if (from && known - *from >= MIN_WINDOW && _progress.fewest_points(*from, known) >= MIN_POINTS) {
            const Instant middle = *from + (known - *from) / 2;
            const double early = _progress.rate(*from, middle);
            const double late = _progress.rate(middle, known);
            if (std::abs(late - early) <= STEADY * late) return from;
            if (late > early) from = middle;
        }
        if (!ticked || _clock.now() >= end) return from;
    }
}

std::optional<double> SpeedTestDirection::_figure(const std::optional<Instant>& from) const {
    const Instant known = _progress.known_until();
    if (from && known > *from) return _progress.rate(*from, known);
    // Without a window, the figure is taken over all the time, and without any confirmation from what went out.
    std::int64_t bytes = _progress.total();
    Instant last = _progress.last();
    const std::lock_guard lock{_mutex};
    if (bytes == 0 && _sent > 0) {
        bytes = _sent;
        last = _last_sent;
    }
    if (bytes > 0) return static_cast<double>(bytes) * 8 / std::max(in_seconds(last - _start), 0.001);
    if (_failure.empty()) return std::nullopt;
    throw SpeedTestError{fmt::format(
        "{}: {}", _up ? "No data reached the speed-test server" : "No data came from the speed-test server", _failure)};
}

}  // namespace zephyn
