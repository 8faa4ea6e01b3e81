#include "ui/widgets/theme.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include "support/files.h"
#include "support/log.h"

namespace zephyn::kit {
namespace {

constexpr Logger logger{"ui_flet.theme"};

void register_fonts(const std::filesystem::path& folder) {
    QDirIterator fonts{QString::fromStdString(path_text(folder)), {"*.ttf"}, QDir::Files};
    while (fonts.hasNext()) {
        const QString file = fonts.next();
        if (QFontDatabase::addApplicationFont(file) < 0)
            logger.warning("Could not load the font {}", file.toStdString());
    }
}

QPalette dark_palette() {
    QPalette palette;
    const auto set = [&](QPalette::ColorRole role, const QColor& colour) { palette.setColor(role, colour); };
    set(QPalette::Window, colour::background);
    set(QPalette::Base, colour::surface);
    set(QPalette::AlternateBase, colour::track);
    set(QPalette::Button, colour::surface);
    set(QPalette::WindowText, colour::text);
    set(QPalette::Text, colour::text);
    set(QPalette::ButtonText, colour::text);
    set(QPalette::BrightText, colour::text);
    set(QPalette::PlaceholderText, colour::grey_500);
    set(QPalette::ToolTipBase, colour::surface);
    set(QPalette::ToolTipText, colour::text);
    set(QPalette::Highlight, colour::accent);
    set(QPalette::HighlightedText, colour::background);
    set(QPalette::Link, colour::accent);
    set(QPalette::Mid, colour::track);
    set(QPalette::Dark, colour::background);
    set(QPalette::Light, colour::track);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, colour::grey_700);
    }
    return palette;
}

}  // namespace

void apply_theme(QApplication& application, const std::filesystem::path& assets_dir) {
    register_fonts(assets_dir / "fonts");
    application.setStyle(QStyleFactory::create("Fusion"));
    application.setPalette(dark_palette());
    QFont font{FONT_FAMILY};
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    application.setFont(font);
}

}  // namespace zephyn::kit
