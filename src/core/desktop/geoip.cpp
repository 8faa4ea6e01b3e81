#include "core/desktop/geoip.h"

#include "config/settings.h"
#include "platform/programs.h"
#include "support/json.h"
#include "support/log.h"
#include "support/redaction.h"
#include "support/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"core.geoip"};

constexpr std::size_t QUOTED_CHARS = 200;

/// A text as log lines quote it: between single quotes, with control characters escaped.
std::string in_quotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return "'" + escaped_controls(out) + "'";
}

/// A number, or a text that spells a finite one; a flag is neither.
std::optional<double> coordinate(const Json& value) {
    return value.is_boolean() ? std::nullopt : decimal_number(value);
}

std::optional<GeoIpResult> query(ProcessRunner& runner, const std::string& proxy, int timeout_s,
                                 bool force_ipv4_egress) {
    Arguments command{platform::system_program("curl.exe"), "-q", "-s", "-4", "--max-time", std::to_string(timeout_s)};
    if (!proxy.empty()) {
        // With --socks5 curl resolves the name here, to an IPv4 address; with --socks5-hostname the exit does.
        command.push_back(force_ipv4_egress ? "--socks5" : "--socks5-hostname");
        command.push_back(proxy);
    }
    command.push_back(geoip_address());

    ProcessResult result;
    try {
        result = runner.run(command, std::chrono::seconds{timeout_s + 2});
        if (!result.exited()) throw std::runtime_error{result.failure};
    } catch (const std::exception&) {
        logger.exception("geoip: curl invocation failed");
        return std::nullopt;
    }
    const std::string out = valid_utf8(result.out);
    if (result.exit_code != 0 || out.empty()) {
        logger.debug("geoip: curl rc={} stderr={}", result.exit_code,
                     in_quotes(first_chars(valid_utf8(result.err), QUOTED_CHARS)));
        return std::nullopt;
    }
    const std::optional<Json> answer = parse_json(out);
    if (!answer) {
        logger.debug("geoip: invalid JSON response: {}", in_quotes(first_chars(out, QUOTED_CHARS)));
        return std::nullopt;
    }
    if (answer->is_object() && truth(member(*answer, "error"))) {
        logger.warning("geoip: API error: {}", outside_text(as_text(member(*answer, "reason")), QUOTED_CHARS));
        return std::nullopt;
    }
    if (!answer->is_object()) return std::nullopt;
    const std::optional<double> latitude = coordinate(member(*answer, "latitude"));
    const std::optional<double> longitude = coordinate(member(*answer, "longitude"));
    if (!latitude || !longitude) return std::nullopt;
    return GeoIpResult{
        .ip = as_text(member(*answer, "ip")),
        .latitude = *latitude,
        .longitude = *longitude,
        .country = as_text(member(*answer, "country_name")),
        .country_code = to_upper(as_text(member(*answer, "country_code"))),
        .city = as_text(member(*answer, "city")),
    };
}

bool is_ipv6(const GeoIpResult& result) {
    return contains(result.ip, ":");
}

}  // namespace

std::string geoip_address() {
    return std::string{GEOIP_URL} + "/json/";
}

std::optional<GeoIpResult> lookup_ip(ProcessRunner& runner, const std::optional<std::string>& socks5_proxy,
                                     int timeout_s) {
    const std::string proxy = socks5_proxy.value_or("");
    std::optional<GeoIpResult> first = query(runner, proxy, timeout_s, false);
    if (proxy.empty() || !first || !is_ipv6(*first)) return first;
    std::optional<GeoIpResult> second = query(runner, proxy, timeout_s, true);
    return second && !is_ipv6(*second) ? second : first;
}

}  // namespace zephyn
