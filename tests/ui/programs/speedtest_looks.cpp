// The Speedtest tab in the window's size, to look at: idle, running, after a run and after a failure, in every
// language, against the sandbox on simulated time. Writes one PNG per look into the folder it is given (at the
// screen's device pixel ratio, so QT_SCALE_FACTOR=2 shows the 200 % look) and ends.
#include <QApplication>
#include <QBoxLayout>
#include <QDir>

#include "i18n/i18n.h"
#include "tests/ui/window_world.h"
#include "ui/tabs/speedtest_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/theme.h"

namespace {

using namespace zephyn;

void save(QWidget& widget, const QString& folder, const std::string& name) {
    QApplication::processEvents();
    widget.grab().save(folder + '/' + QString::fromStdString(name) + ".png");
}

void shoot(const QString& folder, std::string_view language) {
    WindowWorld world;
    set_language(language);
    SpeedtestView view{world.services};
    auto* layout = new QVBoxLayout{&world.window};
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view.build_speedtest_tab());
    world.window.show();
    const std::string prefix = "speedtest-" + std::string{language};
    const auto finish = [&] {
        world.clock.run_until([&] {
            QApplication::processEvents();
            return !view.running();
        });
    };
    save(world.window, folder, prefix + "-idle");
    view.controls().button->click();
    save(world.window, folder, prefix + "-running");
    finish();
    save(world.window, folder, prefix + "-done");
    world.world.faults.inject("empty.php", sandbox::Fault{.kind = sandbox::Fault::Kind::absent, .skip = 6});
    view.controls().button->click();
    finish();
    save(world.window, folder, prefix + "-failed");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application{argc, argv};
    if (argc < 2) return 2;
    kit::apply_theme(application,
                     std::filesystem::path{QCoreApplication::applicationDirPath().toStdString()} / "assets");
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir{}.mkpath(folder);
    for (const std::string_view language : AVAILABLE_LANGUAGES) shoot(folder, language);
    return 0;
}
