// The simulated internet: HTTP services by path, whatever the host. Any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sandbox/faults.h"
#include "support/http.h"

namespace zephyn::sandbox {

/// `stop` trips when the client gives up.
using Service = std::function<HttpResponse(const HttpRequest& request, std::stop_token stop)>;

class Internet final : public HttpClient {
public:
    Internet(Clock& clock, Faults& faults) : _clock{clock}, _faults{faults} {}

    /// Faults and the history know a service by the last name in its path: "/functions/v1/allocate" is "allocate".
    void serve(const std::string& path, Service service);

    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) override;

    /// While offline, no request gets a connection.
    void set_online(bool online);
    bool online() const;

    /// The requests that got a connection, oldest first; given a name, only those for that service.
    std::vector<HttpRequest> history(const std::string& name = {}) const;

private:
    struct State {
        std::map<std::string, Service> services;
        std::vector<HttpRequest> history;
        bool online = true;
    };

    void _wait(Duration duration, const HttpRequest& request, const std::stop_token& stop);

    Clock& _clock;
    Faults& _faults;
    Guarded<State> _state;
};

/// "/a/b" of "http://host/a/b?c=d".
std::string url_path(const std::string& url);
/// "d" of "http://host/a/b?c=d" and "c"; empty when it is missing.
std::string url_parameter(const std::string& url, const std::string& name);

}  // namespace zephyn::sandbox
