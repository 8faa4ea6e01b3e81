#include "ui/widgets/frame_clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace zephyn::kit {

/// One timer for all running beats. It belongs to the application, so it goes with it; it runs only while a beat does.
class FrameClock final : public QObject {
public:
    /// The application's clock, made when first asked for; none without an application.
    static FrameClock* get() {
        if (!the_clock() && QCoreApplication::instance() != nullptr) {
            the_clock() = new FrameClock{QCoreApplication::instance()};
        }
        return the_clock();
    }
    /// The clock if there is one: a beat that stops after the application has gone finds none.
    static FrameClock* existing() { return the_clock(); }

    void add(FrameBeat* beat) {
        _beats.push_back(beat);
        if (!_timer.isActive()) _timer.start();
    }

    void remove(FrameBeat* beat) {
        std::erase(_beats, beat);
        if (_beats.empty()) _timer.stop();
    }

private:
    static QPointer<FrameClock>& the_clock() {
        static QPointer<FrameClock> clock;
        return clock;
    }

    explicit FrameClock(QObject* parent) : QObject{parent} {
        _timer.setInterval(FrameBeat::FRAME_MS);
        connect(&_timer, &QTimer::timeout, this, [this] { frame(); });
    }

    void frame() {
        // A control may stop its own beat or another's while it draws.
        const std::vector<FrameBeat*> beats = _beats;
        for (FrameBeat* beat : beats) {
            if (std::ranges::find(_beats, beat) != _beats.end()) beat->_on_frame();
        }
    }

    QTimer _timer;
    std::vector<FrameBeat*> _beats;
};

void FrameBeat::start() {
    if (_running) return;
    if (FrameClock* clock = FrameClock::get()) {
        clock->add(this);
        _running = true;
    }
}

void FrameBeat::stop() {
    if (!_running) return;
    _running = false;
    if (FrameClock* clock = FrameClock::existing()) clock->remove(this);
}

}  // namespace zephyn::kit
