// The client's ways to the machine and the backend, cut at once as SIGKILL cuts a process off: after `sever()` it
// starts nothing and reaches nothing. What it had started runs on, as orphans do, except the children it talked to
// through pipes, whose input ends with it. Any thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "support/guarded.h"
#include "support/http.h"
#include "support/process.h"

namespace zephyn {

class Severance {
public:
    void sever() {
        _severed = true;
        for (const auto& weak : _piped.get()) {
            if (const auto child = weak.lock()) child->kill();
        }
    }
    bool severed() const { return _severed; }
    void piped(const std::shared_ptr<ChildProcess>& child) {
        _piped.with([&](auto& all) { all.push_back(child); });
    }

private:
    std::atomic<bool> _severed{false};
    Guarded<std::vector<std::weak_ptr<ChildProcess>>> _piped;
};

class SeverableChild final : public ChildProcess {
public:
    SeverableChild(std::shared_ptr<ChildProcess> inner, const Severance& cut) : _inner{std::move(inner)}, _cut{cut} {}

    std::int64_t pid() const override { return _inner->pid(); }
    std::optional<int> exit_code() const override { return _inner->exit_code(); }
    bool wait(Duration timeout) override { return _inner->wait(timeout); }
    void kill() override {
        if (!_cut.severed()) _inner->kill();
    }
    bool write(std::string_view bytes) override { return !_cut.severed() && _inner->write(bytes); }
    Line read_line(Duration timeout, std::stop_token stop) override {
        if (_cut.severed()) return {.status = Line::Status::ended};
        return _inner->read_line(timeout, std::move(stop));
    }

private:
    std::shared_ptr<ChildProcess> _inner;
    const Severance& _cut;
};

class SeverableRunner final : public ProcessRunner {
public:
    explicit SeverableRunner(ProcessRunner& inner) : _inner{inner} {}

    ProcessResult run(const Arguments& command, Duration timeout, std::stop_token stop) override {
        if (cut.severed()) return {.outcome = ProcessResult::Outcome::failed, .failure = "the client is gone"};
        return _inner.run(command, timeout, std::move(stop));
    }
    std::shared_ptr<ChildProcess> spawn(const Arguments& command, const SpawnOptions& options) override {
        if (cut.severed())
            throw SpawnError{{.outcome = ProcessResult::Outcome::failed, .failure = "the client is gone"}};
        auto child = _inner.spawn(command, options);
        if (options.piped) cut.piped(child);
        return std::make_shared<SeverableChild>(std::move(child), cut);
    }

    Severance cut;

private:
    ProcessRunner& _inner;
};

class SeverableHttp final : public HttpClient {
public:
    SeverableHttp(HttpClient& inner, const Severance& cut) : _inner{inner}, _cut{cut} {}

    HttpResponse send(const HttpRequest& request, std::stop_token stop) override {
        if (_cut.severed()) throw HttpError{"the client is gone"};
        return _inner.send(request, std::move(stop));
    }

private:
    HttpClient& _inner;
    const Severance& _cut;
};

}  // namespace zephyn
