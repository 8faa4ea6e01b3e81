// Bytes on their way from one thread to another. Any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "support/process.h"
#include "support/sync.h"

namespace zephyn {

class Pipe {
public:
    explicit Pipe(Clock& clock) : _clock{clock} {}

    /// False once the pipe is closed.
    bool write(std::string_view bytes);
    /// What was written can still be read.
    void close();

    /// The next line; the last one needs no LF.
    ChildProcess::Line read_line(Duration timeout, const std::stop_token& stop);
    /// Whatever is there, as soon as there is something. Empty when the pipe has ended, or on `stop`.
    std::string read_some(const std::stop_token& stop = {});

private:
    Clock& _clock;
    std::mutex _mutex;
    Condition _changed;
    std::string _bytes;
    bool _closed = false;
};

}  // namespace zephyn
