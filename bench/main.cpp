// The benchmark of the release build. It writes its table to standard output only; what the programs it drives
// write goes to their own folders. Named groups ("scan speedtest window desktop growth") run alone; none runs all. It
// fails when a desktop group stops, and the growth group stops when the client's threads or descriptors grew.
#include <QApplication>
#include <utility>

#include <fmt/format.h>

#include "bench/figures.h"
#include "tests/harness/desktop.h"

int main(int argc, char** argv) {
    // The main window that runs in this process paints offscreen; the programs that the benchmark starts on a
    // desktop of its own are pointed at that desktop.
    zephyn::bench::keep_stdout_for_the_table();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application{argc, argv};
    const QStringList groups = QApplication::arguments().mid(1);
    const auto wanted = [&](const char* group) { return groups.empty() || groups.contains(group); };
    if (wanted("scan")) zephyn::bench::scan_figures();
    if (wanted("speedtest")) zephyn::bench::speedtest_figures();
    if (wanted("window")) {
        try {
            zephyn::bench::window_figures();
        } catch (const std::exception& failure) {
            zephyn::bench::note(std::string{"The window figures stopped: "} + failure.what());
        }
    }
    if (!wanted("desktop") && !wanted("growth")) return 0;
    if (const auto missing = zephyn::desktop_missing()) {
        zephyn::bench::note("The desktop figures are not measured: " + *missing);
        return 1;
    }
    // Each group on a desktop of its own: one that stops leaves the other to run.
    int status = 0;
    for (const auto& [group, figures] :
         {std::pair{"desktop", &zephyn::bench::desktop_figures}, std::pair{"growth", &zephyn::bench::growth_figures}}) {
        if (!wanted(group)) continue;
        try {
            figures();
        } catch (const std::exception& failure) {
            zephyn::bench::note(fmt::format("The {} figures stopped: {}", group, failure.what()));
            status = 1;
        }
    }
    return status;
}
