#include "ui/shell/links_sounds.h"

#include <QDesktopServices>
#include <QUrl>
#include <system_error>

#include "platform/environment.h"
#include "platform/sound.h"
#include "support/log.h"
#include "support/web_address.h"
#include "ui/widgets/text.h"

namespace zephyn {
namespace {

constexpr Logger logger{"ui_flet.main_window"};

}  // namespace

void open_url(const std::string& url) {
    if (!is_web_address(url)) {
        logger.warning("Not opening '{}': only absolute http and https addresses are opened", url);
        return;
    }
    start_thread("open-url", [url] {
        switch (platform::open_link_unelevated(url)) {
            case platform::LinkOpening::opened: logger.info("Opened {} through the desktop's shell", url); return;
            case platform::LinkOpening::failed:
                // Any other way from here would start the browser with this program's elevation.
                logger.error("The desktop's shell could not open {}; it is not opened from this elevated program", url);
                return;
            case platform::LinkOpening::left_to_caller: break;
        }
        if (QDesktopServices::openUrl(QUrl{kit::qt(url), QUrl::StrictMode})) {
            logger.info("Opened {} through the default browser launcher", url);
        } else {
            logger.error("The default browser launcher could not open {}; nothing else to try", url);
        }
    });
}

std::vector<std::filesystem::path> sfx_folders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::weakly_canonical(platform::executable_path(), error);
    if (!error) folders.push_back(executable.parent_path() / "assets");
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (!error) folders.push_back(here / "assets");
    return folders;
}

std::optional<std::filesystem::path> sfx_path(std::string_view src, const std::vector<std::filesystem::path>& folders) {
    const std::size_t slash = src.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? src : src.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path candidate = folder / "sounds" / platform::native_path(name);
        std::error_code error;
        // A folder that cannot be looked into is skipped like one that lacks the file.
        if (std::filesystem::exists(candidate, error) && !error) return candidate;
    }
    return std::nullopt;
}

Thread play_sfx(std::string_view src, const std::vector<std::filesystem::path>& folders) {
    if (src.empty()) return {};
    std::optional<std::filesystem::path> path = sfx_path(src, folders);
    if (!path) {
        logger.debug("SFX file not found for '{}'", src);
        return {};
    }
    return start_thread("sfx", [path = std::move(*path)] {
        if (!platform::play_sound_file(path)) logger.debug("PlaySound did not play {}", path.string());
    });
}

}  // namespace zephyn
