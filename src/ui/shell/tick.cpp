#include "ui/shell/tick.h"

#include "support/log.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

}  // namespace

Tick::Tick(std::shared_ptr<AppController> controller, Clock& clock, Drained on_drained)
    : _controller{std::move(controller)}, _clock{clock}, _on_drained{std::move(on_drained)} {}

Tick::~Tick() {
    stop();
}

void Tick::start() {
    if (_thread.is_alive()) return;
    // Each thread has a stop of its own, so that one that was let go never resumes beside its successor.
    _stop = std::stop_source{};
    _thread = start_thread("MainWindow-tick", [controller = _controller, &clock = _clock, on_drained = _on_drained,
                                               stop = _stop.get_token()] {
        while (clock.sleep(DRAIN_INTERVAL, stop)) {
            try {
                if (!controller->drain_events().empty() && on_drained) {
                    on_drained(controller->snapshot());
                }
            } catch (const std::exception&) {
                logger.exception("drain_events raised; continuing");
            }
        }
    });
}

void Tick::stop() {
    _stop.request_stop();
    if (_thread.is_alive()) _thread.join(_clock, STOP_WAIT);
    _thread = {};
}

}  // namespace zephyn
