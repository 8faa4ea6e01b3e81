// The Speedtest tab: one button that measures latency, download and upload against the nearest public server, on
// a worker that quit does not wait for. Lives as long as the main window; the tab is built anew at every build.
// UI thread.
#pragma once

#include "ui/shell/window_services.h"

class QWidget;

namespace zephyn {

class SpeedtestView {
public:
    explicit SpeedtestView(WindowServices& services);
    SpeedtestView(const SpeedtestView&) = delete;
    SpeedtestView& operator=(const SpeedtestView&) = delete;

    QWidget* build_speedtest_tab();

private:
    WindowServices& _services;
};

}  // namespace zephyn
