// Public speed-test servers of the open protocol: the list at the build's SPEEDTEST_SERVERS_URL, and below each
// server's "/speedtest/<id>/" its "garbage.php" (random bytes, "ckSize" mebibytes of them) and "empty.php" (a ping, or
// an upload that is read and dropped). All servers sit behind one link of a known rate, which the parallel transfers
// of one direction share; as on a real line, downloads and uploads do not take from each other. Each server answers
// after its own latency. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/internet/internet.h"
#include "support/guarded.h"

namespace zephyn::sandbox {

class SpeedTestService {
public:
    struct Server {
        /// Its folder, "/speedtest/<id>/".
        std::string id;
        /// As the list shows it: "Frankfurt, Germany (Sandbox Net)".
        std::string name;
        std::string sponsor;
        Duration latency = 20ms;
        /// A server that does not answer refuses every connection.
        bool answers = true;
        /// A server that ignores "ckSize" sends the most that any sends, whatever was asked.
        bool honours_size = true;
    };

    /// Serves two servers behind a link of 50 Mbit/s.
    SpeedTestService(Clock& clock, Internet& internet);

    /// The list names these servers from now on, in this order.
    void set_servers(const std::vector<Server>& servers);
    /// The list's body from now on, as given, until set_servers; the servers stay served.
    void publish_list(std::string body);
    /// The list's bytes come one each `pause` from now on; zero sends it whole.
    void trickle_list(Duration pause);
    /// The link's rate in both directions.
    void set_rate(double bits_per_second);

    /// The bytes that passed the link each way.
    std::int64_t bytes_down() const;
    std::int64_t bytes_up() const;

private:
    struct State {
        std::vector<Server> servers;
        /// A list's body that stands instead of the servers' own.
        std::optional<std::string> published;
        Duration trickle{};
        double bytes_per_second = 0;
        /// When the link is free for the next bytes down, and up.
        Instant down_free{};
        Instant up_free{};
        /// Transfers under way; when none is, nothing waits for the link.
        int transfers = 0;
        std::int64_t down = 0;
        std::int64_t up = 0;
    };

    /// The list of the servers as reached at `authority`.
    std::string _list(const std::string& authority) const;
    HttpResponse _send_list(const HttpRequest& request, const std::stop_token& stop);
    HttpResponse _download(const Server& server, const HttpRequest& request, const std::stop_token& stop);
    HttpResponse _empty(const Server& server, const HttpRequest& request, const std::stop_token& stop);
    /// Waits until `bytes` have passed the link in their direction after whatever was queued there before them.
    void _pass(std::int64_t bytes, bool down, const std::stop_token& stop);
    /// Counts a transfer as under way for as long as the returned guard lives.
    auto _transfer();
    Server _server(const std::string& id) const;

    Clock& _clock;
    Internet& _internet;
    Guarded<State> _state;
};

}  // namespace zephyn::sandbox
