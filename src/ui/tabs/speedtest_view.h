// The Speedtest tab: one button that measures latency, download and upload against the nearest public server, on
// a worker that quit does not wait for. Lives as long as the main window; the tab is built anew at every build.
// UI thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <stop_token>

#include "ui/shell/window_services.h"

class QWidget;

namespace zephyn {

namespace kit {
class Button;
class Label;
}  // namespace kit

class SpeedtestView {
public:
    explicit SpeedtestView(WindowServices& services);
    /// Gives up a run under way.
    ~SpeedtestView();
    SpeedtestView(const SpeedtestView&) = delete;
    SpeedtestView& operator=(const SpeedtestView&) = delete;

    QWidget* build_speedtest_tab();

    /// The controls of the latest build, for tests.
    struct Controls {
        QPointer<kit::Button> button;
        QPointer<kit::Label> status;
        QPointer<kit::Label> server;
        QPointer<kit::Label> download;
        QPointer<kit::Label> upload;
        QPointer<kit::Label> ping;
    };
    const Controls& controls() const { return _state->controls; }
    bool running() const { return _state->running; }

private:
    /// What a run's worker shares with the view: the controls, touched on the UI thread only, and the flag, which
    /// is set by a click and cleared when the run's end is shown.
    struct State {
        Controls controls;
        std::atomic<bool> running = false;
        std::stop_source stop;
    };

    void _on_click();
    static void _run(const std::shared_ptr<State>& state, HttpClient& http, Clock& clock,
                     const PageUpdates::Address& updates);
    static void _set_running_ui(State& state, bool running, const std::string& status);

    WindowServices& _services;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace zephyn
