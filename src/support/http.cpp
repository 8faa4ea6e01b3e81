#include "support/http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "support/cancel.h"
#include "support/event_loop.h"

namespace zephyn {
namespace {

/// Far above any answer that we expect, and far below what would exhaust the memory.
constexpr std::size_t MAX_BODY_BYTES = 16 << 20;

QNetworkRequest to_qt(const HttpRequest& request) {
    QNetworkRequest converted{QUrl{QString::fromStdString(request.url)}};
    for (const auto& [name, value] : request.headers) {
        // A token comes from an earlier answer, and must not be able to add headers of its own.
        if (value.find_first_of("\r\n") != std::string::npos) throw HttpError{"Invalid value for the header " + name};
        converted.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    // Qt repeats headers and body on a redirect, and ours hold passwords and tokens.
    const bool anonymous = request.headers.empty() && request.body.empty();
    converted.setAttribute(QNetworkRequest::RedirectPolicyAttribute, anonymous
                                                                         ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                         : QNetworkRequest::SameOriginRedirectPolicy);
    converted.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return converted;
}

/// Qt also reports a refusing status as an error; those codes begin at ContentAccessDenied.
bool broke_off(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

/// One request on a connection of its own: one kept alive would die unnoticed whenever a tunnel comes or goes.
class Exchange {
public:
    explicit Exchange(const HttpRequest& request) : _request{request} {
        _silence.setSingleShot(true);
        _silence.setTimerType(Qt::PreciseTimer);
        _silence.setInterval(std::chrono::ceil<std::chrono::milliseconds>(request.timeout));
        _reply = request.method == "GET" ? _network.get(to_qt(request))
                                         : _network.sendCustomRequest(to_qt(request), request.method.c_str(),
                                                                      QByteArray::fromStdString(request.body));
        QObject::connect(&_silence, &QTimer::timeout, &_loop, [this] { _give_up("The request timed out"); });
        QObject::connect(_reply, &QNetworkReply::finished, &_loop, &QEventLoop::quit);
        QObject::connect(_reply, &QNetworkReply::requestSent, &_loop, [this] { _sent_at = get_clock().now(); });
        QObject::connect(_reply, &QNetworkReply::metaDataChanged, &_loop, [this] { _on_headers(); });
        QObject::connect(_reply, &QNetworkReply::uploadProgress, &_loop, [this](qint64 bytes) { _on_sent(bytes); });
        QObject::connect(_reply, &QNetworkReply::readyRead, &_loop, [this] { _on_data(); });
    }

    HttpResponse finish(const std::stop_token& stop) {
        _silence.start();
        if (!run_events_until(_loop, stop, [this] { return _reply->isFinished(); })) _reply->abort();
        throw_if_stopped(stop);
        if (!_failure.empty()) throw HttpError{_failure};
        if (_status() == 0 || broke_off(_reply->error())) throw HttpError{_reply->errorString().toStdString()};
        _on_data();
        _response.status = _status();
        for (const auto& [name, value] : _reply->rawHeaderPairs()) {
            std::string& held = _response.headers[name.toLower().toStdString()];
            held += (held.empty() ? "" : ", ") + value.toStdString();
        }
        return std::move(_response);
    }

private:
    int _status() const { return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void _on_sent(qint64 bytes) {
        _silence.start();
        if (_request.on_sent && bytes > 0) _request.on_sent(bytes);
    }

    void _on_headers() {
        _silence.start();
        _response.round_trip = get_clock().now() - _sent_at;
    }

    void _on_data() {
        _silence.start();
        const QByteArray bytes = _reply->readAll();
        if (_request.on_received && _status() == 200) return _request.on_received(_received += bytes.size());
        _response.body.append(bytes.data(), bytes.size());
        if (_response.body.size() > MAX_BODY_BYTES) _give_up("The answer is too large");
    }

    void _give_up(std::string reason) {
        _failure = std::move(reason);
        _reply->abort();
    }

    const HttpRequest& _request;
    HttpResponse _response;
    std::string _failure;
    std::int64_t _received = 0;
    Instant _sent_at = get_clock().now();
    QNetworkAccessManager _network;
    QNetworkReply* _reply = nullptr;
    QTimer _silence;
    QEventLoop _loop;
};

class SystemHttpClient final : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        throw_if_stopped(stop);
        // A thread that Qt did not start has no event dispatcher until an event loop is made on it.
        const QEventLoop dispatcher;
        return Exchange{request}.finish(stop);
    }
};

}  // namespace

HttpClient& get_http_client() {
    static auto* const client = new SystemHttpClient;
    return *client;
}

}  // namespace zephyn
