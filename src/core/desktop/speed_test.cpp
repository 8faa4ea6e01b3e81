#include "core/desktop/speed_test.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "core/desktop/speed_test_progress.h"
#include "support/cancel.h"
#include "support/json.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
/// The most "ckSize" that servers send.
constexpr std::int64_t LAST_DOWNLOAD = 1024 * MIB;
/// Uploads start small, so that a slow line still finishes several within the time, and grow up to this, so that a
/// fast one is not slowed by the round trips between them. The servers take bodies of up to 20 MiB.
constexpr std::int64_t FIRST_UPLOAD = MIB / 16;
constexpr std::int64_t LAST_UPLOAD = 16 * MIB;
constexpr int MAX_PINGERS = 8;
/// How often the figure is looked at, and the shortest window it is taken over.
constexpr Duration TICK = 100ms;
constexpr Duration MIN_WINDOW = 1s;
/// The two halves of a window that agree this closely show a steady pace.
constexpr double STEADY = 0.02;
/// Points of each stream in a window, so that each has moved whole transfers in it, not merely part of one: an upload
/// reports two, its start and its confirmation.
constexpr std::size_t MIN_POINTS = 4;

std::string scheme_of(const std::string& url) {
    const std::size_t end = url.find("://");
    return end == std::string::npos ? "" : to_lower(url.substr(0, end));
}

/// `url` with `parameter` added to its query.
std::string with_query(const std::string& url, const std::string& parameter) {
    return url + (contains(url, "?") ? "&" : "?") + parameter;
}

/// A parameter that keeps caches along the way from answering for the server.
std::string cache_buster() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return fmt::format("r={}", counter.fetch_add(1));
}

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

/// A member that is a non-empty text.
std::optional<std::string> text_member(const Json& entry, std::string_view key) {
    std::optional<std::string> value = text_of(member(entry, key));
    if (value) *value = trim(*value);
    return value && !value->empty() ? value : std::nullopt;
}

/// Runs `body` on `count` threads named `name`, and waits for all of them.
void run_parallel(Clock& clock, const std::string& name, int count, const std::function<void()>& body) {
    std::vector<Thread> threads;
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) threads.push_back(start_thread(name, body));
    for (const Thread& thread : threads) thread.join(clock);
}

double in_milliseconds(Duration duration) {
    return std::chrono::duration<double, std::milli>{duration}.count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The bytes one direction may still ask for. Its own lock guards it.
class Budget {
public:
    explicit Budget(std::int64_t bytes) : _left{bytes} {}

    /// How much of `wanted` the next transfer may take, in whole `units`; 0 once that is spent.
    std::int64_t claim(std::int64_t wanted, std::int64_t unit) {
        const std::lock_guard lock{_mutex};
        const std::int64_t granted = std::min(wanted, _left) / unit * unit;
        _left -= granted;
        return granted;
    }

    /// What a transfer was granted and did not move.
    void give_back(std::int64_t bytes) {
        const std::lock_guard lock{_mutex};
        _left += bytes;
    }

private:
    std::mutex _mutex;
    std::int64_t _left;
};

}  // namespace

std::optional<std::string> server_base(const std::string& server, const std::string& list_url) {
    std::string base = trim(server);
    if (base.starts_with("//")) base = scheme_of(list_url) + ":" + base;
    const std::string scheme = scheme_of(base);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (base.size() <= scheme.size() + 3 || base[scheme.size() + 3] == '/') return std::nullopt;
    // An https list vouches for its servers only as far as they are https too.
    if (scheme_of(list_url) == "https" && scheme == "http") return std::nullopt;
    if (!base.ends_with('/')) base += '/';
    return base;
}

std::pair<std::string, std::optional<std::string>> split_server_name(const std::string& name) {
    std::string place = name;
    const std::size_t bracket = place.rfind('(');
    if (bracket != std::string::npos && trim(place).ends_with(')')) place.erase(bracket);
    place = trim(place);
    const std::size_t comma = place.rfind(',');
    if (comma == std::string::npos) return {place, std::nullopt};
    std::string country = trim(place.substr(comma + 1));
    return {trim(place.substr(0, comma)),
            country.empty() ? std::nullopt : std::optional<std::string>{std::move(country)}};
}

std::vector<SpeedTestServer> parse_server_list(const std::string& body, const std::string& list_url) {
    const std::optional<Json> list = parse_json(body);
    if (!list || !list->is_array()) throw SpeedTestError{"The list of speed-test servers is not a list"};
    std::vector<SpeedTestServer> servers;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        const std::optional<std::string> address = text_member(entry, "server");
        const std::optional<std::string> base = address ? server_base(*address, list_url) : std::nullopt;
        const std::optional<std::string> download = text_member(entry, "dlURL");
        const std::optional<std::string> upload = text_member(entry, "ulURL");
        const std::optional<std::string> ping = text_member(entry, "pingURL");
        if (!base || !download || !upload || !ping) continue;
        const auto below = [&](const std::string& path) {
            return *base + path.substr(std::min(path.find_first_not_of('/'), path.size()));
        };
        SpeedTestServer server{
            .sponsor = text_member(entry, "sponsorName"),
            .download_url = below(*download),
            .upload_url = below(*upload),
            .ping_url = below(*ping),
        };
        if (const std::optional<std::string> name = text_member(entry, "name")) {
            auto [place, country] = split_server_name(*name);
            if (!place.empty()) server.name = std::move(place);
            server.country = std::move(country);
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

SpeedTest::SpeedTest(HttpClient& http, Clock& clock, std::string list_url, SpeedTestLimits limits)
    : _http{http}, _clock{clock}, _list_url{std::move(list_url)}, _limits{limits} {}

SpeedTestServer SpeedTest::choose_best_server(std::stop_token stop) {
    _deadline = _clock.now() + _limits.run_time;
    // A request's time-out starts again with every byte, so a server that trickles would hold the run for as long as
    // it trickles: the choice runs beside this thread, which gives it up at the run's deadline.
    std::stop_source cancel;
    const std::stop_callback forward{stop, [&cancel] { cancel.request_stop(); }};
    std::optional<SpeedTestServer> chosen;
    std::exception_ptr failure;
    const Thread choosing = start_thread("speedtest-choose", [&] {
        try {
            chosen = _choose(cancel.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const bool ended = choosing.join(_clock, _deadline - _clock.now(), stop);
    cancel.request_stop();
    choosing.join(_clock);
    throw_if_stopped(stop);
    if (!ended) _out_of_time();
    if (failure) std::rethrow_exception(failure);
    return *chosen;
}

SpeedTestServer SpeedTest::_choose(const std::stop_token& stop) {
    HttpResponse answer;
    try {
        answer = _http.send({.url = _list_url, .timeout = _limits.silence}, stop);
    } catch (const HttpError& error) {
        throw SpeedTestError{fmt::format("The list of speed-test servers could not be loaded: {}", error.what())};
    }
    if (answer.status != 200) {
        throw SpeedTestError{
            fmt::format("The list of speed-test servers could not be loaded: the answer was {}", answer.status)};
    }
    const std::vector<SpeedTestServer> servers = parse_server_list(answer.body, _list_url);
    if (servers.empty()) throw SpeedTestError{"The list of speed-test servers names no server that can be used"};

    std::vector<std::optional<Duration>> latencies(servers.size());
    std::atomic<std::size_t> next{0};
    const int pingers = static_cast<int>(std::min<std::size_t>(servers.size(), MAX_PINGERS));
    run_parallel(_clock, "speedtest-ping", pingers, [&] {
        for (std::size_t i = next++; i < servers.size(); i = next++) {
            latencies[i] = _ping(servers[i].ping_url, _limits.ping_timeout, stop);
        }
    });
    throw_if_stopped(stop);

    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (latencies[i] && (!best || *latencies[i] < *latencies[*best])) best = i;
    }
    if (!best) throw SpeedTestError{"No speed-test server answered"};

    std::vector<double> samples{in_milliseconds(*latencies[*best])};
    for (int i = 1; i < _limits.ping_samples; ++i) {
        if (const std::optional<Duration> latency = _ping(servers[*best].ping_url, _limits.silence, stop)) {
            samples.push_back(in_milliseconds(*latency));
        }
    }
    throw_if_stopped(stop);
    _ping_ms = median(samples);
    _server = servers[*best];
    return *_server;
}

double SpeedTest::measure_download(std::stop_token stop) {
    return _measure(Direction::download, stop);
}

double SpeedTest::measure_upload(std::stop_token stop) {
    return _measure(Direction::upload, stop);
}

std::optional<Duration> SpeedTest::_ping(const std::string& url, Duration timeout, const std::stop_token& stop) {
    const Instant sent = _clock.now();
    HttpResponse answer;
    try {
        answer = _http.send({.url = with_query(url, cache_buster()), .timeout = timeout}, stop);
    } catch (const HttpError&) {
        return std::nullopt;
    } catch (const Cancelled&) {
        return std::nullopt;
    }
    if (answer.status != 200) return std::nullopt;
    return answer.round_trip > Duration::zero() ? answer.round_trip : _clock.now() - sent;
}

void SpeedTest::_out_of_time() const {
    throw SpeedTestError{fmt::format("The speed test did not finish within {} s",
                                     std::chrono::round<std::chrono::seconds>(_limits.run_time).count())};
}

double SpeedTest::_measure(Direction direction, const std::stop_token& stop) {
    if (!_server) throw std::logic_error{"No speed-test server has been chosen"};
    const Instant start = _clock.now();
    if (start >= _deadline) _out_of_time();
    const Instant end = std::min(start + _limits.max_time, _deadline);
    const bool up = direction == Direction::upload;
    const SpeedTestServer& server = *_server;
    const std::string payload = up ? incompressible(std::min(LAST_UPLOAD, _limits.max_bytes)) : "";

    const int streams = up ? _limits.upload_streams : _limits.streams;
    SpeedTestProgress progress{streams, start};
    Budget budget{_limits.max_bytes};
    std::mutex mutex;
    std::string failure;
    // Bytes handed to the network on the way up, for when no server confirms any.
    std::int64_t sent = 0;
    Instant last_sent = start;
    std::atomic<int> running = streams;
    std::stop_source all_ended;
    // Cancels the transfers under way: once the figure is taken, or when the caller gives up.
    std::stop_source cancel;
    const std::stop_callback forward{stop, [&cancel] { cancel.request_stop(); }};

    // A download asks for all of its stream's share at once: each request is a connection of its own, which has to be
    // set up and find its pace again. The transfer is cut off once the figure is taken, so only what arrived counts.
    const std::int64_t share =
        std::clamp(_limits.max_bytes / streams / MIB * MIB, std::min(MIB, _limits.max_bytes), LAST_DOWNLOAD);
    const auto download = [&](std::size_t index, std::int64_t size, std::int64_t moved) -> std::optional<std::int64_t> {
        std::stop_source cut;
        const EitherStop either{cancel.get_token(), cut.get_token()};
        std::int64_t received = 0;
        HttpRequest request{
            .url = with_query(server.download_url, fmt::format("ckSize={}&{}", size / MIB, cache_buster())),
            .timeout = _limits.silence};
        request.on_received = [&](std::int64_t so_far) {
            received = std::min(so_far, size);
            progress.add(index, _clock.now(), moved + received);
            // A server that ignores "ckSize" would go on sending, and all of it would count against the quota.
            if (so_far >= size) cut.request_stop();
        };
        try {
            const HttpResponse answer = _http.send(request, either.token());
            if (answer.status != 200) throw HttpError{fmt::format("the server answered {}", answer.status)};
            if (received == 0 && !answer.body.empty()) {
                received = std::min(static_cast<std::int64_t>(answer.body.size()), size);
                progress.add(index, _clock.now(), moved + received);
            }
        } catch (const Cancelled&) {
            if (cancel.stop_requested()) return std::nullopt;
        }
        return received;
    };
    const auto upload = [&](std::size_t index, std::int64_t size, std::int64_t moved) -> std::optional<std::int64_t> {
        HttpRequest request{.method = "POST",
                            .url = with_query(server.upload_url, cache_buster()),
                            .headers = {{"Content-Type", "application/octet-stream"}},
                            .body = payload.substr(0, static_cast<std::size_t>(size)),
                            .timeout = _limits.silence};
        std::int64_t reported = 0;
        request.on_sent = [&](std::int64_t so_far) {
            const std::lock_guard lock{mutex};
            sent += so_far - reported;
            last_sent = _clock.now();
            reported = so_far;
        };
        try {
            const HttpResponse answer = _http.send(request, cancel.get_token());
            if (answer.status != 200) throw HttpError{fmt::format("the server answered {}", answer.status)};
        } catch (const Cancelled&) {
            return std::nullopt;
        }
        // What a server confirms has arrived; what is merely sent may still wait in buffers on the way. The
        // confirmed bytes are spread over the time since the request, as they went.
        progress.add(index, _clock.now(), moved + size);
        return size;
    };

    // The streams start together, so that the window in which all of them are under way comes early.
    const auto stream = [&](std::size_t index) {
        const ScopeGuard ended{[&] {
            if (--running == 0) all_ended.request_stop();
        }};
        std::int64_t moved = 0;
        std::int64_t wanted = up ? FIRST_UPLOAD : share;
        // Bodies of other sizes than the other streams' end at other times, so that the streams' waits for their
        // answers fall apart rather than together, which would leave the link idle.
        const auto spread = [&](std::int64_t size) {
            return up ? size * (streams + static_cast<std::int64_t>(index)) / (2 * streams) : size;
        };
        while (!cancel.stop_requested()) {
            const std::int64_t size = budget.claim(spread(wanted), up ? 1 : MIB);
            // The others would speed up on the link that this stream leaves, which the figure is not about.
            if (size <= 0) {
                cancel.request_stop();
                return;
            }
            const Instant asked = _clock.now();
            progress.add(index, asked, moved);
            std::optional<std::int64_t> done;
            try {
                done = up ? upload(index, size, moved) : download(index, size, moved);
            } catch (const HttpError& error) {
                const std::lock_guard lock{mutex};
                failure = error.what();
                return;
            }
            if (!done) return;
            moved += *done;
            budget.give_back(size - *done);
            if (up) {
                // The next upload takes about an eighth of the time at this stream's pace, so that the streams
                // confirm several within the window.
                const double per_second = static_cast<double>(size) / std::max(in_seconds(_clock.now() - asked), 0.001);
                const auto fitting = static_cast<std::int64_t>(per_second * in_seconds(_limits.max_time) / 8);
                wanted = std::clamp(std::min(fitting, wanted * 4), FIRST_UPLOAD, LAST_UPLOAD);
            } else if (*done == 0) {
                return;
            }
        }
    };
    std::vector<Thread> threads;
    threads.reserve(static_cast<std::size_t>(streams));
    for (std::size_t i = 0; i < static_cast<std::size_t>(streams); ++i) {
        threads.push_back(start_thread("speedtest-stream", [&stream, i] { stream(i); }));
    }

    // The window starts once every stream has moved bytes, so that neither setting up the connections nor the streams'
    // start counts; it moves on while its later half is faster than its earlier, and the figure is taken once both
    // halves agree.
    std::optional<Instant> from;
    for (;;) {
        const EitherStop wake{all_ended.get_token(), cancel.get_token()};
        const bool ticked = _clock.sleep_until(std::min(_clock.now() + TICK, end), wake.token());
        if (!from) from = progress.up();
        const Instant known = progress.known_until();
        if (from && known - *from >= MIN_WINDOW && progress.fewest_points(*from, known) >= MIN_POINTS) {
            const Instant middle = *from + (known - *from) / 2;
            const double early = progress.rate(*from, middle);
            const double late = progress.rate(middle, known);
            if (std::abs(late - early) <= STEADY * late) break;
            if (late > early) from = middle;
        }
        if (!ticked || _clock.now() >= end) break;
    }
    const bool out_of_time = _clock.now() >= end;
    cancel.request_stop();
    for (const Thread& thread : threads) thread.join(_clock);
    throw_if_stopped(stop);

    const Instant known = progress.known_until();
    if (from && known > *from) return progress.rate(*from, known);
    // Without a window, the figure is taken over all the time, and without any confirmation from what went out.
    std::int64_t bytes = progress.total();
    Instant last = progress.last();
    if (bytes == 0 && sent > 0) {
        bytes = sent;
        last = last_sent;
    }
    if (bytes == 0) {
        if (out_of_time && end == _deadline) _out_of_time();
        std::string text = up ? "No data reached the speed-test server" : "No data came from the speed-test server";
        if (!failure.empty()) {
            text += ": " + failure;
        } else if (out_of_time) {
            text += fmt::format(" in {} s", std::chrono::round<std::chrono::seconds>(_limits.max_time).count());
        }
        throw SpeedTestError{text};
    }
    return static_cast<double>(bytes) * 8 / std::max(in_seconds(last - start), 0.001);
}

}  // namespace zephyn
