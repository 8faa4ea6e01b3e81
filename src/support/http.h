// HTTP, as a seam. Certificates are verified against the system's store. Any thread but the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "support/clock.h"

namespace zephyn {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    /// For connecting, and for each wait for the next bytes.
    Duration timeout = 10s;

    /// Told of the bytes so far as they are sent, on the calling thread.
    std::function<void(std::int64_t bytes)> on_sent;
    /// Told of the bytes so far as a successful answer's body arrives. With this set, the body is not kept.
    std::function<void(std::int64_t bytes)> on_received;
};

struct HttpResponse {
    int status = 0;
    /// The bytes as received, which need not be UTF-8.
    std::string body;
    /// From the request's last byte to the answer's first, so without the time it took to connect.
    Duration round_trip{};
    /// The answer's headers, their names in lower case; a repeated one holds its values joined by ", ".
    std::map<std::string, std::string> headers;
};

/// No answer came: the connection failed, broke or timed out. An answer is never an error, whatever its status.
struct HttpError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    /// Throws HttpError, or Cancelled on `stop`.
    virtual HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) = 0;
};

/// The real network. It is never destroyed, and needs the Qt application to exist.
HttpClient& get_http_client();

}  // namespace zephyn
