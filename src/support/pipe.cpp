#include "support/pipe.h"

#include "support/text.h"

namespace zephyn {

bool Pipe::write(std::string_view bytes) {
    const std::lock_guard lock{_mutex};
    if (_closed) return false;
    _bytes += bytes;
    _changed.notify_all();
    return true;
}

void Pipe::close() {
    const std::lock_guard lock{_mutex};
    _closed = true;
    _changed.notify_all();
}

ChildProcess::Line Pipe::read_line(Duration timeout, const std::stop_token& stop) {
    using Status = ChildProcess::Line::Status;
    std::unique_lock lock{_mutex};
    if (!_changed.wait(_clock, lock, timeout, stop, [&] { return _closed || contains(_bytes, "\n"); })) {
        return {stop.stop_requested() ? Status::cancelled : Status::timed_out};
    }
    if (_bytes.empty()) return {Status::ended};
    ChildProcess::Line line{Status::read, _bytes.substr(0, _bytes.find('\n'))};
    _bytes.erase(0, line.bytes.size() + 1);
    return line;
}

std::string Pipe::read_some(const std::stop_token& stop) {
    std::unique_lock lock{_mutex};
    _changed.wait(_clock, lock, FOREVER, stop, [&] { return _closed || !_bytes.empty(); });
    return std::exchange(_bytes, {});
}

}  // namespace zephyn
