#include "sandbox/served_loop.h"

#include <QEventLoop>

namespace zephyn::sandbox {

void ServedLoop::run(QEventLoop& loop) {
    {
        const std::lock_guard hold{_mutex};
        if (_ended) return;
        _loop = &loop;
    }
    // A quit posted before exec() is taken by it.
    loop.exec();
    const std::lock_guard hold{_mutex};
    _loop = nullptr;
}

void ServedLoop::end() {
    const std::lock_guard hold{_mutex};
    _ended = true;
    if (_loop) QMetaObject::invokeMethod(_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

}  // namespace zephyn::sandbox
