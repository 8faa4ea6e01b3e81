#include "core/desktop/speed_test.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <fmt/format.h>

#include "core/desktop/speed_test_direction.h"
#include "support/cancel.h"
#include "support/json.h"
#include "support/text.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr int MAX_PINGERS = 8;

std::string scheme_of(const std::string& url) {
    const std::size_t end = url.find("://");
    return end == std::string::npos ? "" : to_lower(url.substr(0, end));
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
    SpeedTestDirection measurement{_http, _clock, *_server, _limits,
                                   up ? SpeedTestDirection::Way::upload : SpeedTestDirection::Way::download};
    if (const std::optional<double> figure = measurement.run(end, stop)) return *figure;
    const bool took_all_time = _clock.now() >= end;
    if (took_all_time && end == _deadline) _out_of_time();
    std::string text = up ? "No data reached the speed-test server" : "No data came from the speed-test server";
    if (took_all_time) {
        text += fmt::format(" in {} s", std::chrono::round<std::chrono::seconds>(_limits.max_time).count());
    }
    throw SpeedTestError{text};
}

}  // namespace zephyn
