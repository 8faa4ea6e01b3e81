#include "sandbox/internet/internet.h"

#include <QUrl>
#include <QUrlQuery>

#include "support/cancel.h"
#include "support/text.h"

namespace zephyn::sandbox {
namespace {

std::string service_name(const std::string& url) {
    return split(url_path(url), "/").back();
}

HttpResponse not_found(const HttpRequest&, const std::stop_token&) {
    return {404, "Not found"};
}

}  // namespace

std::string url_path(const std::string& url) {
    return QUrl{QString::fromStdString(url)}.path().toStdString();
}

std::string url_parameter(const std::string& url, const std::string& name) {
    return QUrlQuery{QUrl{QString::fromStdString(url)}}.queryItemValue(QString::fromStdString(name)).toStdString();
}

void Internet::serve(const std::string& path, Service service) {
    _state.with([&](State& state) { state.services[path] = std::move(service); });
}

void Internet::set_online(bool online) {
    _state.with([&](State& state) { state.online = online; });
}

bool Internet::online() const {
    return _state.with([](const State& state) { return state.online; });
}

HttpResponse Internet::send(const HttpRequest& request, std::stop_token stop) {
    throw_if_stopped(stop);
    const Fault fault =
        _faults.strike(service_name(request.url), request.url + " " + request.body).value_or(Fault{Fault::Kind::none});
    const Service service = _state.with([&](State& state) -> Service {
        if (!state.online || fault.kind == Fault::Kind::absent) throw HttpError{"Connection refused"};
        constexpr std::size_t KEPT_BODY_BYTES = 65536;
        state.history.push_back(
            {request.method, request.url, request.headers, request.body.substr(0, KEPT_BODY_BYTES), request.timeout});
        const auto found = state.services.find(url_path(request.url));
        return found == state.services.end() ? not_found : found->second;
    });

    _wait(fault.delay, request, stop);
    if (fault.kind == Fault::Kind::none) return service(request, stop);
    if (fault.after_work) service(request, stop);
    if (fault.kind == Fault::Kind::stall) _wait(FOREVER, request, stop);
    return {fault.code.value_or(fault.kind == Fault::Kind::rubbish ? 200 : 500), fault.answer()};
}

void Internet::_wait(Duration duration, const HttpRequest& request, const std::stop_token& stop) {
    if (!_clock.sleep(std::min(duration, request.timeout), stop)) throw Cancelled{};
    if (duration >= request.timeout) throw HttpError{"The request timed out"};
}

std::vector<HttpRequest> Internet::history(const std::string& name) const {
    auto found = _state.with([](const State& state) { return state.history; });
    std::erase_if(found,
                  [&](const HttpRequest& request) { return !name.empty() && service_name(request.url) != name; });
    return found;
}

}  // namespace zephyn::sandbox
