#include "app/ui_loop.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>
#include <array>

#include "app/page_entry.h"
#include "config/settings.h"
#include "platform/message_box.h"
#include "support/clock.h"
#include "support/files.h"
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
    QApplication application{qt_argc, qt_argv.data()};
    // Qt's raster engine hands every fill of more than a few dozen lines to the threads of Qt's thread pool and waits
    // for them. For the small areas that our frames repaint, waking them costs more than it saves: one thread paints a
    // frame of the Connection tab with about a third less processor than the whole pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const std::filesystem::path assets = folders.BASE_DIR / "assets";
    // The first frame waits for the fonts and the saved sign-in, so both are under way on threads of their own while
    // the style is set, the page made and the emblem decoded: the font database takes the fonts from any thread, and
    // the restore reports to the page, which shows nothing before the loop runs.
    kit::apply_style(application);
    const Thread fonts = start_thread("fonts", [assets] { kit::register_fonts(assets / "fonts"); });
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME.data(), std::ssize(APP_NAME)));

    Page page;
    // Without a first screen the process would hold the single-instance claim with nothing on screen.
    PageEntry entry{page, folders, [] {
                        platform::show_information("Zephyn VPN",
                                                   "Zephyn VPN could not start. The log holds the details.");
                        QApplication::exit(1);
                    }};
    entry.main();
    QApplication::setWindowIcon(QIcon{kit::emblem(assets)});
    fonts.join(get_clock());
    kit::apply_font(application);
    const int status = QApplication::exec();
    // A quit that has begun ends the process itself, once its disconnect has settled or its deadline has passed.
    quit::hold_process_if_quitting();
    return status;
}

}  // namespace zephyn
