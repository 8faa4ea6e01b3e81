#include "sandbox/internet/geoip_service.h"

#include "config/settings.h"
#include "sandbox/machine/curl_tool.h"
#include "support/json.h"

namespace zephyn::sandbox {

GeoIpService::GeoIpService(Internet& internet) {
    _answers.with([](std::map<Asker, std::string>& answers) {
        answers[Asker::home] = answer_for("203.0.113.24", -23.5475, -46.63611, "Brazil", "BR", "São Paulo");
        answers[Asker::exit_ipv6] =
            answer_for("2001:db8:5::17", 50.11552, 8.68417, "Germany", "DE", "Frankfurt am Main");
        answers[Asker::exit_ipv4] =
            answer_for("198.51.100.17", 50.11552, 8.68417, "Germany", "DE", "Frankfurt am Main");
    });
    internet.serve(url_path(std::string{GEOIP_URL} + "/json/"), [this](const HttpRequest& request,
                                                                       const std::stop_token&) {
        const auto egress = request.headers.find(EGRESS_HEADER);
        const std::string how = egress == request.headers.end() ? "direct" : egress->second;
        const Asker asker = how == "direct" ? Asker::home : how == "proxy-ipv4" ? Asker::exit_ipv4 : Asker::exit_ipv6;
        return HttpResponse{
            200, _answers.with([&](const std::map<Asker, std::string>& answers) { return answers.at(asker); })};
    });
}

void GeoIpService::answer(Asker asker, std::string body) {
    _answers.with([&](std::map<Asker, std::string>& answers) { answers[asker] = std::move(body); });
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
