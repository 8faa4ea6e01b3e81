#include "sandbox/machine/curl_tool.h"

#include "support/cancel.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

// curl's exit codes.
constexpr int UNSUPPORTED_PROTOCOL = 1;
constexpr int BAD_USAGE = 2;
constexpr int MALFORMED_URL = 3;
constexpr int PROXY_NOT_RESOLVED = 5;
constexpr int HOST_NOT_RESOLVED = 6;
constexpr int CONNECT_FAILED = 7;
constexpr int TIMED_OUT = 28;

struct Options {
    bool silent = false;
    bool ipv4 = false;
    Duration max_time = FOREVER;
    std::string proxy;
    bool proxy_resolves = false;
    std::string url;
};

/// What follows "://" up to the path, without a port.
std::string host_of(const std::string& url) {
    const std::size_t start = url.find("://") + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    authority = authority.substr(authority.rfind('@') + 1);
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool valid_proxy(const std::string& proxy) {
    const std::size_t colon = proxy.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::optional<std::int64_t> port = parse_integer(proxy.substr(colon + 1));
    return port && *port > 0 && *port < 65536 && !contains(proxy, " ");
}

class Curl {
public:
    Curl(Internet& internet, const Tunnels& tunnels, Process& process)
        : _internet{internet}, _tunnels{tunnels}, _process{process} {}

    int run() {
        if (const std::optional<int> code = _read_options()) return *code;
        const std::string lower = to_lower(_options.url);
        if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
            return _fail(UNSUPPORTED_PROTOCOL, "Protocol not supported");
        }
        const std::string host = host_of(_options.url);
        if (host.empty()) return _fail(MALFORMED_URL, "URL rejected: No host part in the URL");
        if (!_options.proxy.empty() && !valid_proxy(_options.proxy)) {
            return _fail(PROXY_NOT_RESOLVED, "Could not resolve proxy: " + _options.proxy);
        }
        if (to_lower(host).ends_with(".invalid")) return _fail(HOST_NOT_RESOLVED, "Could not resolve host: " + host);

        HttpRequest request;
        request.url = _options.url;
        request.headers = {{"User-Agent", "curl/8.9.1"}, {"Accept", "*/*"}, {EGRESS_HEADER, _egress()}};
        request.timeout = _options.max_time;
        try {
            const HttpResponse response = _internet.send(request, _process.killed());
            _process.out.write(response.body);
            return 0;
        } catch (const Cancelled&) {
            return 1;
        } catch (const HttpError& error) {
            if (contains(error.what(), "timed out")) return _fail(TIMED_OUT, "Operation timed out");
            return _fail(CONNECT_FAILED, std::string{"Failed to connect: "} + error.what());
        }
    }

private:
    std::optional<int> _read_options() {
        const Arguments& args = _process.command;
        for (std::size_t at = 1; at < args.size(); ++at) {
            const std::string& arg = args[at];
            const bool has_value = at + 1 < args.size();
            if (arg == "-s" || arg == "--silent") {
                _options.silent = true;
            } else if (arg == "-4" || arg == "--ipv4") {
                _options.ipv4 = true;
            } else if (arg == "--max-time" || arg == "-m") {
                const std::optional<double> seconds = has_value ? parse_decimal(args[++at]) : std::nullopt;
                if (!seconds || *seconds < 0) return _fail(BAD_USAGE, "option --max-time: expected a proper number");
                if (*seconds > 0)
                    _options.max_time = std::chrono::duration_cast<Duration>(std::chrono::duration<double>{*seconds});
            } else if (arg == "--socks5-hostname" || arg == "--socks5") {
                if (!has_value) return _fail(BAD_USAGE, "option " + arg + ": requires parameter");
                _options.proxy = args[++at];
                _options.proxy_resolves = arg == "--socks5-hostname";
            } else if (arg.starts_with("-")) {
                return _fail(BAD_USAGE, "option " + arg + ": is unknown");
            } else if (!_options.url.empty()) {
                return _fail(BAD_USAGE, "this curl fetches one address at a time");
            } else {
                _options.url = arg;
            }
        }
        if (_options.url.empty()) return _fail(BAD_USAGE, "no URL specified");
        return std::nullopt;
    }

    std::string _egress() const {
        if (!_options.proxy.empty()) {
            const bool ipv6 = _options.proxy_resolves || !_options.ipv4;
            return "proxy " + host_of("socks5://" + _options.proxy) + (ipv6 ? " ipv6" : " ipv4");
        }
        if (!_options.ipv4) {
            if (const std::optional<std::string> endpoint = _tunnels.default_route(true)) {
                return "tunnel " + *endpoint + " ipv6";
            }
        }
        if (const std::optional<std::string> endpoint = _tunnels.default_route(false)) {
            return "tunnel " + *endpoint + " ipv4";
        }
        return "direct";
    }

    int _fail(int code, const std::string& message) {
        // -s hides the messages, as the real tool does without --show-error.
        if (!_options.silent) _process.err.write("curl: (" + std::to_string(code) + ") " + message + "\n");
        return code;
    }

    Internet& _internet;
    const Tunnels& _tunnels;
    Process& _process;
    Options _options;
};

}  // namespace

Tool curl_tool(Internet& internet, const Tunnels& tunnels) {
    return [&internet, &tunnels](Process& process) { return Curl{internet, tunnels, process}.run(); };
}

}  // namespace zephyn::sandbox
