#include "app/ui_loop.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <array>

#include "app/page_entry.h"
#include "config/settings.h"
#include "platform/accessibility_bus.h"
#include "platform/font_configuration.h"
#include "platform/message_box.h"
#include "support/clock.h"
#include "support/files.h"
#include "support/sync.h"
#include "support/thread.h"
#include "ui/shell/page.h"
#include "ui/shell/quit.h"
#include "ui/widgets/logo.h"
#include "ui/widgets/theme.h"

namespace zephyn {

int run_ui_loop(int argc, char** argv, const Folders& folders) {
    // Qt takes options of its own from the arguments it is handed, and some name code to load (-platform,
    // -platformpluginpath, -plugin, -style) or files to read (-stylesheet, -session). The program takes no arguments
    // of its own, so Qt is handed the program's name alone; both the array and its count outlive the application.
    static char no_name[] = "";
    std::array<char*, 2> qt_argv{argc > 0 && argv[0] != nullptr ? argv[0] : no_name, nullptr};
    int qt_argc = 1;
    // The first frame waits for the fonts, so their thread begins before the application: the system's font
    // configuration is read while the application is made, and the program's fonts are registered once it exists
    // (the font database takes them from any thread), while the style is set and the page made.
    const std::filesystem::path assets = folders.BASE_DIR / "assets";
    const auto application_made = std::make_shared<const Event>();
    // The first screen waits for the saved sign-in as well, which needs nothing of the application's: it is restored
    // while the application is made.
    SessionRestore restore;
    const Thread fonts = start_thread("fonts", [application_made, assets] {
        platform::load_font_configuration();
        application_made->wait(get_clock());
        kit::register_fonts(assets / "fonts");
    });
    QApplication application{qt_argc, qt_argv.data()};
    application_made->set();
    start_thread("accessibility-bus", [] { platform::connect_accessibility_bus(); });
    kit::read_emblem_ahead(assets);
    // Qt's raster engine hands every fill of more than a few dozen lines to the threads of Qt's thread pool and waits
    // for them. For the small areas that our frames repaint, waking them costs more than it saves: one thread paints a
    // frame of the Connection tab with about a third less processor than the whole pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    kit::apply_style(application);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME.data(), std::ssize(APP_NAME)));

    Page page;
    // Without a first screen the process would hold the single-instance claim with nothing on screen.
    PageEntry entry{page, folders, [] {
                        platform::show_information("Zephyn VPN",
                                                   "Zephyn VPN could not start. The log holds the details.");
                        QApplication::exit(1);
                    }};
    entry.main();
    // The page has an icon of its own; the application's, for the dialogs, leaves the emblem to the first screen's
    // header while that is made.
    QTimer::singleShot(0, [assets] { QApplication::setWindowIcon(QIcon{kit::emblem(assets)}); });
    fonts.join(get_clock());
    kit::apply_font(application);
    // Most often the restore is done by now, and the first screen is made and shown before the loop first turns.
    entry.open(restore);
    const int status = QApplication::exec();
    // A quit that has begun ends the process itself, once its disconnect has settled or its deadline has passed.
    quit::hold_process_if_quitting();
    return status;
}

}  // namespace zephyn
