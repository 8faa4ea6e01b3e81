// An event loop that serves on a thread of its own until another thread ends it.
//
// Qt's post to another thread's loop lets go of that thread's queue before it wakes the thread. A loop that takes
// the posted quit in between ends, and its thread with it, so that the post then wakes a dispatcher that is gone.
// Here the loop's thread leaves only once the quit's post has returned. Any thread.
#pragma once

#include <mutex>

class QEventLoop;

namespace zephyn::sandbox {

class ServedLoop {
public:
    /// Runs `loop`, which lives on this thread, until end(); at once when end() came first.
    void run(QEventLoop& loop);
    /// Has run() return soon; it may have started or not.
    void end();

private:
    std::mutex _mutex;
    QEventLoop* _loop = nullptr;
    bool _ended = false;
};

}  // namespace zephyn::sandbox
