// A child's standard output or error through a pipe of our own, read with plain blocking reads by a thread of the
// caller's.
// Qt reads a Windows pipe asynchronously and issues each next read from the thread-pool thread that finished the one
// before; a read is cancelled when the thread that issued it ends. Windows' thread pool keeps a thread that has a read
// pending, but Wine's ends any of its threads that has been idle for 5 s, so under Wine a long-lived child that had
// been quiet that long, while other children came and went, was never heard again, and a cold run that was quiet for
// that long in the middle lost the rest of its output though it ended well. Where Qt reads on the thread that owns the
// process, as on Linux, nothing here is used. Made and prepared on the thread that starts the process; read_some on one
// thread at a time.
#pragma once

#include <memory>
#include <string>

class QProcess;

namespace zephyn::platform {

class ChildOutput {
public:
    enum class Stream { output, errors };

    /// Nothing where Qt's own reading holds.
    static std::shared_ptr<ChildOutput> make(Stream stream);

    ChildOutput() = default;
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    virtual ~ChildOutput() = default;

    /// Before the start, after hide_console: `process` hands this stream here. What was set to change the start
    /// still holds. This object outlives the start.
    virtual void prepare(QProcess& process) = 0;
    /// Right after the start, before another child may start: gives up our copy of the child's end, so that the
    /// output ends with the child and no other child inherits it.
    virtual void started() = 0;
    /// Waits for bytes; empty once the output has ended.
    virtual std::string read_some() = 0;
};

}  // namespace zephyn::platform
