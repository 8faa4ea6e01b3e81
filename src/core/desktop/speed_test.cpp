#include "core/desktop/speed_test.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "support/cancel.h"
#include "support/json.h"
#include "support/scope_guard.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
/// Transfers start small, so that a slow line still finishes some within the time, and grow up to these, so that a
/// fast one is not slowed by the requests between them.
constexpr std::int64_t FIRST_DOWNLOAD = MIB;
constexpr std::int64_t LAST_DOWNLOAD = 32 * MIB;
constexpr std::int64_t FIRST_UPLOAD = MIB / 4;
/// Servers commonly refuse larger bodies.
constexpr std::int64_t LAST_UPLOAD = 4 * MIB;
constexpr int MAX_PINGERS = 8;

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

/// What the streams of one direction have moved so far. Its own lock guards it.
struct Transfer {
    std::mutex mutex;
    Instant start;
    /// Bytes known to have arrived, and when the last of them did.
    std::int64_t bytes = 0;
    Instant last;
    /// Bytes handed to the network on the way up that the server has not yet confirmed.
    std::int64_t sent = 0;
    Instant last_sent;
    std::int64_t claimed = 0;
    int running = 0;
    std::string failure;

    /// How much the next transfer of at most `wanted` bytes may take of the budget; 0 once it is spent.
    std::int64_t claim(std::int64_t wanted, std::int64_t budget) {
        const std::lock_guard lock{mutex};
        const std::int64_t granted = std::min(wanted, budget - claimed);
        if (granted <= 0) return 0;
        claimed += granted;
        return granted;
    }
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

double SpeedTest::_measure(Direction direction, const std::stop_token& stop) {
    if (!_server) throw std::logic_error{"No speed-test server has been chosen"};
    const bool up = direction == Direction::upload;
    const SpeedTestServer& server = *_server;
    const std::string payload = up ? incompressible(std::min(LAST_UPLOAD, _limits.max_bytes)) : "";

    Transfer transfer;
    transfer.start = transfer.last = transfer.last_sent = _clock.now();
    transfer.running = _limits.streams;
    // No transfer starts once the time is up or the budget spent; those under way may finish within the grace.
    std::atomic<bool> closing = false;
    // Cancels the transfers under way: at the end of the grace, or when the caller gives up.
    std::stop_source cancel;
    const std::stop_callback forward{stop, [&cancel] { cancel.request_stop(); }};
    std::stop_source all_ended;

    // Streams that started together would wait for their answers together, and leave the link idle each time. So
    // each stream starts once the one before it has its first answer, and their pauses fall apart.
    std::vector<std::stop_source> first_answered(static_cast<std::size_t>(_limits.streams));
    const auto stream = [&](std::size_t index) {
        const ScopeGuard ended{[&] {
            first_answered[index].request_stop();
            const std::lock_guard lock{transfer.mutex};
            if (--transfer.running == 0) all_ended.request_stop();
        }};
        if (index > 0) {
            const EitherStop wake{first_answered[index - 1].get_token(), cancel.get_token()};
            // The time may run out before a slow link's first answer.
            if (_clock.sleep_until(transfer.start + _limits.max_time, wake.token())) return;
        }
        std::int64_t wanted = up ? FIRST_UPLOAD : FIRST_DOWNLOAD;
        while (!closing && !cancel.stop_requested()) {
            // A download is asked for in whole mebibytes.
            const std::int64_t size = transfer.claim(up ? wanted : std::max(wanted, MIB), _limits.max_bytes);
            if (size <= 0) return;
            std::int64_t reported = 0;
            HttpRequest request{.timeout = _limits.silence};
            if (up) {
                request.method = "POST";
                request.url = with_query(server.upload_url, cache_buster());
                request.headers["Content-Type"] = "application/octet-stream";
                request.body = payload.substr(0, static_cast<std::size_t>(size));
                request.on_sent = [&](std::int64_t so_far) {
                    const std::lock_guard lock{transfer.mutex};
                    transfer.sent += so_far - reported;
                    transfer.last_sent = _clock.now();
                    reported = so_far;
                };
            } else {
                const std::int64_t mebibytes = (size + MIB - 1) / MIB;
                request.url = with_query(server.download_url, fmt::format("ckSize={}&{}", mebibytes, cache_buster()));
                request.on_received = [&](std::int64_t so_far) {
                    const std::lock_guard lock{transfer.mutex};
                    transfer.bytes += so_far - reported;
                    transfer.last = _clock.now();
                    reported = so_far;
                };
            }
            const Instant asked = _clock.now();
            try {
                const HttpResponse answer = _http.send(request, cancel.get_token());
                const std::lock_guard lock{transfer.mutex};
                if (answer.status != 200) {
                    transfer.failure = fmt::format("the server answered {}", answer.status);
                    return;
                }
                // What a server confirms has arrived; what is merely sent may still wait in buffers on the way.
                if (up) {
                    transfer.sent -= reported;
                    transfer.bytes += size;
                    transfer.last = _clock.now();
                } else if (reported == 0 && !answer.body.empty()) {
                    transfer.bytes += static_cast<std::int64_t>(answer.body.size());
                    transfer.last = _clock.now();
                }
            } catch (const Cancelled&) {
                return;
            } catch (const HttpError& error) {
                const std::lock_guard lock{transfer.mutex};
                transfer.failure = error.what();
                return;
            }
            first_answered[index].request_stop();
            // The next transfer takes about an eighth of the time at this stream's pace, so that what is under way
            // at the end is small beside what was measured.
            const double per_second = static_cast<double>(size) / std::max(in_seconds(_clock.now() - asked), 0.001);
            const auto fitting = static_cast<std::int64_t>(per_second * in_seconds(_limits.max_time) / 8);
            wanted = std::clamp(std::min(fitting, wanted * 2), up ? FIRST_UPLOAD : FIRST_DOWNLOAD,
                                up ? LAST_UPLOAD : LAST_DOWNLOAD);
        }
    };
    std::vector<Thread> threads;
    threads.reserve(static_cast<std::size_t>(_limits.streams));
    for (std::size_t i = 0; i < first_answered.size(); ++i) {
        threads.push_back(start_thread("speedtest-stream", [&stream, i] { stream(i); }));
    }
    {
        const EitherStop wake{all_ended.get_token(), cancel.get_token()};
        const Instant deadline = transfer.start + _limits.max_time;
        _clock.sleep_until(deadline, wake.token());
        closing = true;
        _clock.sleep_until(deadline + _limits.grace, wake.token());
    }
    const bool took_all_time = _clock.now() >= transfer.start + _limits.max_time;
    cancel.request_stop();
    for (const Thread& thread : threads) thread.join(_clock);
    throw_if_stopped(stop);

    // Without any confirmation, what went out is the best figure there is.
    if (transfer.bytes == 0 && transfer.sent > 0) {
        transfer.bytes = transfer.sent;
        transfer.last = transfer.last_sent;
    }
    if (transfer.bytes == 0) {
        std::string text = up ? "No data reached the speed-test server" : "No data came from the speed-test server";
        if (!transfer.failure.empty()) {
            text += ": " + transfer.failure;
        } else if (took_all_time) {
            text += fmt::format(" in {} s", std::chrono::round<std::chrono::seconds>(_limits.max_time).count());
        }
        throw SpeedTestError{text};
    }
    const double seconds = std::max(in_seconds(transfer.last - transfer.start), 0.001);
    return static_cast<double>(transfer.bytes) * 8 / seconds;
}

}  // namespace zephyn
