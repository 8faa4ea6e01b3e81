#include "sandbox/machine/curl_tool.h"

#include "support/cancel.h"
#include "support/text.h"
#include "support/windows_path.h"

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
    /// From a configuration file: another address, fetched first, and the file that its body goes to.
    std::string config_url;
    std::string config_output;
};

/// The default configuration file, unless -q (or --disable) is the first argument. curl looks in $CURL_HOME,
/// $XDG_CONFIG_HOME, $HOME, and on Windows %USERPROFILE%, %APPDATA% and %USERPROFILE%\Application Data, for
/// ".curlrc" and then "_curlrc". The machine's children carry the user's profile variables, as an inherited
/// environment does.
std::optional<std::string> default_config(const Machine& machine) {
    for (const std::string_view folder : {Machine::USER_PROFILE, Machine::APPDATA}) {
        for (const std::string_view name : {".curlrc", "_curlrc"}) {
            if (auto text = machine.file(windows_path::join(folder, name))) return text;
        }
    }
    return std::nullopt;
}

/// A configuration line's option and value: "name = value", "name value" or "--name value", the value perhaps in
/// double quotes; nothing for a comment or an empty line.
std::optional<std::pair<std::string, std::string>> config_line(std::string line) {
    line = trim(line);
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    const std::size_t end = line.find_first_of(" \t=:");
    std::string name = line.substr(0, end);
    while (name.starts_with('-')) name.erase(0, 1);
    std::string value = end == std::string::npos ? std::string{} : trim(line.substr(end));
    if (value.starts_with('=') || value.starts_with(':')) value = trim(value.substr(1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::pair{name, value};
}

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
    Curl(Internet& internet, const Tunnels& tunnels, Machine& machine, Process& process)
        : _internet{internet}, _tunnels{tunnels}, _machine{machine}, _process{process} {}

    int run() {
        if (const std::optional<int> code = _read_options()) return *code;
        if (!_options.config_url.empty()) {
            // The configuration's address comes first, as its options come before the command line's.
            std::string body;
            if (const int code = _fetch(_options.config_url, body); code != 0) return code;
            if (_options.config_output.empty()) {
                _process.out.write(body);
            } else {
                _machine.write_file(_options.config_output, body);
            }
        }
        std::string body;
        const int code = _fetch(_options.url, body);
        _process.out.write(body);
        return code;
    }

private:
    int _fetch(const std::string& url, std::string& body) {
        const std::string lower = to_lower(url);
        if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
            return _fail(UNSUPPORTED_PROTOCOL, "Protocol not supported");
        }
        const std::string host = host_of(url);
        if (host.empty()) return _fail(MALFORMED_URL, "URL rejected: No host part in the URL");
        if (!_options.proxy.empty() && !valid_proxy(_options.proxy)) {
            return _fail(PROXY_NOT_RESOLVED, "Could not resolve proxy: " + _options.proxy);
        }
        if (to_lower(host).ends_with(".invalid")) return _fail(HOST_NOT_RESOLVED, "Could not resolve host: " + host);

        HttpRequest request;
        request.url = url;
        request.headers = {{"User-Agent", "curl/8.9.1"}, {"Accept", "*/*"}, {EGRESS_HEADER, _egress()}};
        request.timeout = _options.max_time;
        try {
            body = _internet.send(request, _process.killed()).body;
            return 0;
        } catch (const Cancelled&) {
            return 1;
        } catch (const HttpError& error) {
            if (contains(error.what(), "timed out")) return _fail(TIMED_OUT, "Operation timed out");
            return _fail(CONNECT_FAILED, std::string{"Failed to connect: "} + error.what());
        }
    }

    std::optional<int> _read_options() {
        const Arguments& args = _process.command;
        const bool disabled = args.size() > 1 && (args[1] == "-q" || args[1] == "--disable");
        if (const std::optional<std::string> config = disabled ? std::nullopt : default_config(_machine)) {
            for (const std::string& line : split_lines(*config)) {
                const auto option = config_line(line);
                if (!option) continue;
                if (option->first == "url") {
                    _options.config_url = option->second;
                } else if (option->first == "output" || option->first == "o") {
                    _options.config_output = option->second;
                } else if (option->first == "s" || option->first == "silent") {
                    _options.silent = true;
                } else {
                    return _fail(BAD_USAGE, "option " + option->first + ": is unknown");
                }
            }
        }
        for (std::size_t at = disabled ? 2 : 1; at < args.size(); ++at) {
            const std::string& arg = args[at];
            const bool has_value = at + 1 < args.size();
            if (arg == "-q" || arg == "--disable") {
                // Anywhere but first it is taken, and does nothing: the configuration has been read by then.
            } else if (arg == "-s" || arg == "--silent") {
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
    Machine& _machine;
    Process& _process;
    Options _options;
};

}  // namespace

Tool curl_tool(Internet& internet, const Tunnels& tunnels, Machine& machine) {
    return [&internet, &tunnels, &machine](Process& process) {
        return Curl{internet, tunnels, machine, process}.run();
    };
}

}  // namespace zephyn::sandbox
