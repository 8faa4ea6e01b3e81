#include "app/startup.h"

#include <QCoreApplication>
#include <iostream>

#include "app/ui_loop.h"
#include "config/folders.h"
#include "config/preferences.h"
#include "config/settings.h"
#include "core/desktop/crash_reporter.h"
#include "core/desktop/splash.h"
#include "i18n/i18n.h"
#include "platform/app_identity.h"
#include "platform/dpi_awareness.h"
#include "platform/fault_log.h"
#include "platform/folder_access.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "support/files.h"
#include "support/log.h"
#include "support/thread.h"

namespace zephyn {
namespace {

constexpr Logger logger{"__main__"};

constexpr const char* SINGLE_INSTANCE_MUTEX = "ZephynVPN_SingleInstance_v1";
constexpr const char* APP_USER_MODEL_ID = "ZephynVPN.App";
constexpr const char* UI_THREAD = "flet-main";
/// Page updates recurse through the widget tree; no other thread pays for this stack.
constexpr std::size_t UI_STACK_SIZES[] = {256 << 20, 128 << 20};
/// Standard error as well as the file: this program is no service, and a console that started it wants to see.
constexpr bool PRODUCTION_MODE = false;

/// Throws FileError when the log file cannot be opened.
void setup_logging(const Folders& folders) {
    std::vector<LogSink> sinks{file_log_sink(folders.LOGS_DIR / "zephyn_flet.log")};
    if (!PRODUCTION_MODE) sinks.push_back(stderr_log_sink());
    configure_log(std::move(sinks), LOG_CONFIG.level);
}

void log_banner() {
    const std::string rule(60, '=');
    // Each record is one line, so the empty one sets the run apart.
    logger.info("");
    logger.info("{}", rule);
    logger.info("Starting Zephyn (Qt)");
    logger.info("{}", rule);
}

/// The first folder that the elevated program loads code or settings from, its own and ProxiFyre's in it, which
/// someone other than an administrator could change, and why; nothing when there is none. ProxiFyre's may be absent,
/// and only who could write the program's folder could make it.
std::optional<std::pair<fs::path, std::string>> changeable_program_folder(const Folders& folders) {
    for (const fs::path& folder : {folders.BASE_DIR, folders.BASE_DIR / "ProxiFyre"}) {
        std::error_code absent;
        if (folder != folders.BASE_DIR && !fs::exists(folder, absent)) continue;
        if (std::optional<std::string> writer = platform::folder_writer(folder)) return {{folder, std::move(*writer)}};
    }
    return std::nullopt;
}

/// The elevated program loads code from its own folder only: the environment and the command line name none.
void confine_plugins(const Folders& folders) {
    qunsetenv("QT_PLUGIN_PATH");
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const fs::path plugins = folders.BASE_DIR / "plugins";
    if (!fs::is_directory(plugins / "platforms")) return;  // a development build draws with the system's Qt
    QCoreApplication::setLibraryPaths({QString::fromStdString(path_text(plugins))});
    logger.info("Qt plug-ins: {}", path_text(plugins));
}

/// The loop's exit status, or 1 when it failed; the thread hook has written the dump by then.
int run_ui_thread(int argc, char** argv, const Folders& folders) {
    int status = 1;
    const auto body = [&] {
        try {
            status = run_ui_loop(argc, argv, folders);
        } catch (...) {
            logger.exception("The UI loop failed on its large-stack thread");
            status = 1;
            throw;
        }
    };
    for (const std::size_t size : UI_STACK_SIZES) {
        if (run_with_stack(UI_THREAD, size, body)) return status;
    }
    run_with_stack(UI_THREAD, platform::DEFAULT_STACK, body);
    return status;
}

}  // namespace

int run(int argc, char** argv) {
    platform::load_libraries_from_system_only();
    // Every child process starts without a console window: ProcessRunner is the only way to start one.
    if (!platform::claim_single_instance(SINGLE_INSTANCE_MUTEX)) {
        platform::show_information("Zephyn VPN", "O Zephyn VPN já está a correr.");
        return 0;
    }
    const std::string_view dpi_awareness = platform::declare_dpi_awareness();
    platform::set_app_identity(APP_USER_MODEL_ID);
    try {
        show_splash();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the program starts without a splash
    }

    const Folders& folders = get_folders();
    try {
        setup_logging(folders);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    platform::enable_fault_log(folders.LOGS_DIR / "faulthandler.log");
    logger.attempt("Could not install crash reporter", [&] { install_crash_reporter(folders); });
    log_banner();
    if (!dpi_awareness.empty()) logger.info("{}", dpi_awareness);
    // Before the firewall, a child or a plug-in: what others could plant there would run as administrator.
    if (const auto changeable = changeable_program_folder(folders)) {
        const std::string folder = path_text(changeable->first);
        logger.error("Not starting from {}: {}", folder, changeable->second);
        set_language(Preferences::saved_language(folders));
        close_splash();
        platform::show_information("Zephyn VPN", t("START_FOLDER_UNSAFE", {{"folder", folder}}));
        return 1;
    }
    confine_plugins(folders);

    const int status = run_ui_thread(argc, argv, folders);
    logger.info("Zephyn (Qt) exited");
    return status;
}

}  // namespace zephyn
