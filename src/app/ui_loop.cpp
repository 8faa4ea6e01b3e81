#include "app/ui_loop.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "config/settings.h"
#include "core/desktop/splash.h"
#include "support/files.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

constexpr QSize WINDOW_SIZE{450, 640};
/// The window is painted by then, so the splash does not leave a gap behind it.
constexpr auto SPLASH_LINGER = 600ms;

}  // namespace

int run_ui_loop(int argc, char** argv, const Folders& folders) {
    QApplication application{argc, argv};
    const std::filesystem::path assets = folders.BASE_DIR / "assets";
    kit::apply_theme(application, assets);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME.data(), std::ssize(APP_NAME)));
    QApplication::setWindowIcon(QIcon{QString::fromStdString(path_text(assets / "icons" / "zephyn.png"))});

    QWidget window;
    window.setWindowTitle(QApplication::applicationName());
    window.setFixedSize(WINDOW_SIZE);
    window.setAutoFillBackground(true);
    window.show();
    QTimer::singleShot(SPLASH_LINGER, [] { close_splash(); });

    return QApplication::exec();
}

}  // namespace zephyn
