#include "sandbox/internet/geoip_service.h"

#include "config/settings.h"
#include "sandbox/machine/curl_tool.h"
#include "support/json.h"
#include "support/text.h"

namespace zephyn::sandbox {

GeoIpService::GeoIpService(Internet& internet, ExitAt exit_at) : _exit_at{std::move(exit_at)} {
    internet.serve(url_path(std::string{GEOIP_URL} + "/json/"),
                   [this](const HttpRequest& request, const std::stop_token&) { return _answer(request); });
}

void GeoIpService::answer(Asker asker, std::string body) {
    _answers.with([&](std::map<Asker, std::string>& answers) { answers[asker] = std::move(body); });
}

HttpResponse GeoIpService::_answer(const HttpRequest& request) const {
    const auto egress = request.headers.find(EGRESS_HEADER);
    // "direct", or the way in, the host it leads through and the family.
    const std::vector<std::string> how = split(egress == request.headers.end() ? "direct" : egress->second, " ");
    const bool direct = how.size() != 3;
    const Asker asker = direct ? Asker::home : how[2] == "ipv4" ? Asker::exit_ipv4 : Asker::exit_ipv6;
    const std::optional<std::string> given = _answers.with([&](const std::map<Asker, std::string>& answers) {
        const auto found = answers.find(asker);
        return found == answers.end() ? std::nullopt : std::optional{found->second};
    });
    if (given) return {200, *given};
    const std::optional<ServerExit> exit = direct ? std::nullopt : _exit_at(how[1]);
    if (!direct && !exit) return {502, "Bad Gateway"};
    const ExitPlace place = exit ? exit->place : home_place();
    const std::string ip = !exit ? HOME_IP : asker == Asker::exit_ipv4 ? exit->ipv4 : exit->ipv6;
    return {200, answer_for(ip, place.latitude, place.longitude, place.country, place.country_code, place.city)};
}

std::string GeoIpService::answer_for(const std::string& ip, double latitude, double longitude,
                                     const std::string& country, const std::string& country_code,
                                     const std::string& city) {
    const std::string version = ip.find(':') == std::string::npos ? "IPv4" : "IPv6";
    Json answer = {{"ip", ip},
                   {"network", ip},
                   {"version", version},
                   {"city", city},
                   {"region", city},
                   {"country", country_code},
                   {"country_name", country},
                   {"country_code", country_code},
                   {"country_code_iso3", ""},
                   {"latitude", latitude},
                   {"longitude", longitude},
                   {"timezone", "UTC"},
                   {"currency", ""},
                   {"org", "Sandbox Net"}};
    return write_json(answer);
}

}  // namespace zephyn::sandbox
