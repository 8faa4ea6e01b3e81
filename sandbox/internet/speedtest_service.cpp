#include "sandbox/internet/speedtest_service.h"

#include <QUrl>
#include <algorithm>
#include <random>

#include "config/settings.h"
#include "support/cancel.h"
#include "support/json.h"
#include "support/scope_guard.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;
/// The link moves bytes in pieces of this size, so that parallel transfers take turns on it.
constexpr std::int64_t PIECE = 64 << 10;
/// The real servers' own bounds on "ckSize".
constexpr std::int64_t DEFAULT_CHUNKS = 4;
constexpr std::int64_t MAX_CHUNKS = 1024;

/// "//host:port" of the list's own address, as the real list names some servers without a scheme.
std::string authority_of(const std::string& url) {
    return "//" + QUrl{QString::fromStdString(url)}.authority().toStdString();
}

/// One mebibyte of noise, which the garbage is cut from.
const std::string& noise() {
    static const std::string bytes = [] {
        std::mt19937_64 generator{20261229};
        std::string out;
        out.reserve(MIB);
        while (static_cast<std::int64_t>(out.size()) < MIB) out += static_cast<char>(generator() & 0xFF);
        return out;
    }();
    return bytes;
}

[[noreturn]] void refuse() {
    throw HttpError{"Connection refused"};
}

}  // namespace

SpeedTestService::SpeedTestService(Clock& clock, Internet& internet) : _clock{clock}, _internet{internet} {
    set_rate(50e6);
    set_servers({{.id = "fra", .name = "Frankfurt, Germany (Sandbox Net)", .sponsor = "Sandbox Net", .latency = 18ms},
                 {.id = "lis", .name = "Lisbon, Portugal (Sandbox Net)", .sponsor = "Sandbox Net", .latency = 42ms}});
    _internet.serve(
        url_path(std::string{SPEEDTEST_SERVERS_URL}),
        [this](const HttpRequest& request, const std::stop_token& stop) { return _send_list(request, stop); });
}

HttpResponse SpeedTestService::_send_list(const HttpRequest& request, const std::stop_token& stop) {
    const std::string body = _list(authority_of(request.url));
    const Duration pause = _state.with([](const State& state) { return state.trickle; });
    // A client's time-out covers each wait for the next bytes, so a byte that comes before it keeps the transfer
    // going, however long the whole takes.
    if (pause >= request.timeout) {
        if (!_clock.sleep(request.timeout, stop)) throw Cancelled{};
        throw HttpError{"The request timed out"};
    }
    if (!_clock.sleep(pause * static_cast<int>(body.size()), stop)) throw Cancelled{};
    return {200, body};
}

std::string SpeedTestService::_list(const std::string& authority) const {
    const State state = _state.get();
    if (state.published) return *state.published;
    Json list = Json::array();
    for (const Server& server : state.servers) {
        list.push_back({{"name", server.name},
                        {"server", authority + "/speedtest/" + server.id},
                        {"dlURL", "garbage.php"},
                        {"ulURL", "empty.php"},
                        {"pingURL", "empty.php"},
                        {"getIpURL", "getIP.php"},
                        {"sponsorName", server.sponsor},
                        {"sponsorURL", "https://sandbox.example"}});
    }
    return write_json(list);
}

void SpeedTestService::set_servers(const std::vector<Server>& servers) {
    for (const Server& server : servers) {
        const std::string folder = "/speedtest/" + server.id + "/";
        _internet.serve(folder + "garbage.php",
                        [this, id = server.id](const HttpRequest& request, const std::stop_token& stop) {
                            return _download(_server(id), request, stop);
                        });
        _internet.serve(folder + "empty.php",
                        [this, id = server.id](const HttpRequest& request, const std::stop_token& stop) {
                            return _empty(_server(id), request, stop);
                        });
    }
    _state.with([&](State& state) {
        state.servers = servers;
        state.published.reset();
    });
}

void SpeedTestService::publish_list(std::string body) {
    _state.with([&](State& state) { state.published = std::move(body); });
}

void SpeedTestService::trickle_list(Duration pause) {
    _state.with([&](State& state) { state.trickle = pause; });
}

void SpeedTestService::set_rate(double bits_per_second) {
    _state.with([&](State& state) { state.bytes_per_second = bits_per_second / 8; });
}

std::int64_t SpeedTestService::bytes_down() const {
    return _state.with([](const State& state) { return state.down; });
}

std::int64_t SpeedTestService::bytes_up() const {
    return _state.with([](const State& state) { return state.up; });
}

SpeedTestService::Server SpeedTestService::_server(const std::string& id) const {
    return _state.with([&](const State& state) {
        const auto found = std::ranges::find(state.servers, id, &Server::id);
        return found == state.servers.end() ? Server{.id = id, .answers = false} : *found;
    });
}

auto SpeedTestService::_transfer() {
    _state.with([](State& state) { ++state.transfers; });
    return ScopeGuard{[this] {
        _state.with([&](State& state) {
            // Pieces that a client gave up on no longer hold the link.
            if (--state.transfers == 0) {
                for (Instant* free : {&state.down_free, &state.up_free}) *free = std::min(*free, _clock.now());
            }
        });
    }};
}

HttpResponse SpeedTestService::_download(const Server& server, const HttpRequest& request,
                                         const std::stop_token& stop) {
    if (!server.answers) refuse();
    if (!_clock.sleep(server.latency, stop)) throw Cancelled{};
    const auto under_way = _transfer();
    std::int64_t chunks = parse_integer(url_parameter(request.url, "ckSize")).value_or(DEFAULT_CHUNKS);
    chunks = server.honours_size ? std::clamp<std::int64_t>(chunks, 1, MAX_CHUNKS) : MAX_CHUNKS;
    HttpResponse response{200};
    for (std::int64_t done = 0; done < chunks * MIB; done += PIECE) {
        _pass(PIECE, true, stop);
        // A client that counts the bytes as they come keeps none of them.
        if (request.on_received) {
            request.on_received(done + PIECE);
        } else {
            response.body.append(noise(), static_cast<std::size_t>(done % MIB), PIECE);
        }
    }
    return response;
}

HttpResponse SpeedTestService::_empty(const Server& server, const HttpRequest& request, const std::stop_token& stop) {
    if (!server.answers) refuse();
    const Instant asked = _clock.now();
    if (!_clock.sleep(server.latency, stop)) throw Cancelled{};
    const auto under_way = _transfer();
    const auto size = static_cast<std::int64_t>(request.body.size());
    for (std::int64_t done = 0; done < size; done += PIECE) {
        const std::int64_t piece = std::min(PIECE, size - done);
        _pass(piece, false, stop);
        if (request.on_sent) request.on_sent(done + piece);
    }
    return {200, "", _clock.now() - asked};
}

void SpeedTestService::_pass(std::int64_t bytes, bool down, const std::stop_token& stop) {
    const Instant through = _state.with([&](State& state) {
        Instant& free = down ? state.down_free : state.up_free;
        free = std::max(free, _clock.now()) + std::chrono::duration_cast<Duration>(std::chrono::duration<double>{
                                                  static_cast<double>(bytes) / state.bytes_per_second});
        return free;
    });
    if (!_clock.sleep_until(through, stop)) throw Cancelled{};
    _state.with([&](State& state) { (down ? state.down : state.up) += bytes; });
}

}  // namespace zephyn::sandbox
