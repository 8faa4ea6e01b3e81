// A client of LibreSpeed's open HTTP protocol: it reads a public list of servers, picks the one of lowest latency, and
// measures download and upload with a few parallel streams of incompressible data, over a window that begins once all
// streams are under way. It is bounded in time and in bytes, since the bytes count against the user's quota. One
// object is one run, used from one thread that is not the UI thread; its streams run on threads of their own, which it
// waits for.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "support/clock.h"
#include "support/http.h"

namespace zephyn {

/// A run failed; the text says why, for the user.
struct SpeedTestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SpeedTestServer {
    /// Missing in the list stays missing.
    std::optional<std::string> sponsor;
    std::optional<std::string> name;
    std::optional<std::string> country;
    /// Absolute addresses.
    std::string download_url;
    std::string upload_url;
    std::string ping_url;
};

struct SpeedTestLimits {
    /// Downloads, each one long transfer.
    int streams = 3;
    /// Uploads, each a series of bodies of a few MiB: each body waits a round trip for its answer, in which the
    /// others keep the link busy.
    int upload_streams = 6;
    /// For each of download and upload, which end sooner once their figure holds steady.
    Duration max_time = 8s;
    /// For each of download and upload. At 1 Gbit/s a download holds steady after some 130 MiB and an upload, whose
    /// bodies grow to 16 MiB, after some 300 MiB.
    std::int64_t max_bytes = std::int64_t{320} << 20;
    /// For each answer to a ping while the server is chosen.
    Duration ping_timeout = 2s;
    /// For connecting, and for each wait for the next bytes of a transfer.
    Duration silence = 5s;
    /// Pings of the chosen server, for its latency.
    int ping_samples = 5;
    /// For the whole run, from reading the list to the upload's end, whatever the server sends and how slowly.
    Duration run_time = 30s;
};

/// The servers of a list's body that can be used from `list_url`, in the list's order; what cannot be read is left
/// out. Throws SpeedTestError when the body is no list.
std::vector<SpeedTestServer> parse_server_list(const std::string& body, const std::string& list_url);

/// A list's "server" as an absolute base ending in "/": "//host/x" takes the scheme of `list_url`. None for what is
/// not an http or https address, and for an http one in an https list.
std::optional<std::string> server_base(const std::string& server, const std::string& list_url);

/// A list's "name", "Prague, Czech Republic (CESNET)", as "Prague" and "Czech Republic"; none for a missing country.
std::pair<std::string, std::optional<std::string>> split_server_name(const std::string& name);

class SpeedTest {
public:
    SpeedTest(HttpClient& http, Clock& clock, std::string list_url, SpeedTestLimits limits = {});

    /// Reads the list and pings its servers; the one that answers fastest is used from here on. The run's time
    /// starts here. Throws SpeedTestError, or Cancelled on `stop`.
    SpeedTestServer choose_best_server(std::stop_token stop = {});

    /// In bits per second. Need the chosen server; throw SpeedTestError, also once the run's time is up, or Cancelled
    /// on `stop`.
    double measure_download(std::stop_token stop = {});
    double measure_upload(std::stop_token stop = {});

    /// The chosen server's latency in milliseconds: the median of its pings.
    std::optional<double> ping_ms() const { return _ping_ms; }

private:
    enum class Direction { download, upload };

    SpeedTestServer _choose(const std::stop_token& stop);
    double _measure(Direction direction, const std::stop_token& stop);
    [[noreturn]] void _out_of_time() const;
    std::optional<Duration> _ping(const std::string& url, Duration timeout, const std::stop_token& stop);

    HttpClient& _http;
    Clock& _clock;
    const std::string _list_url;
    const SpeedTestLimits _limits;
    std::optional<SpeedTestServer> _server;
    std::optional<double> _ping_ms;
    Instant _deadline = Instant::max();
};

}  // namespace zephyn
