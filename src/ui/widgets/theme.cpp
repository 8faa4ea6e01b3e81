#include "ui/widgets/theme.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <vector>

#include "support/files.h"
#include "support/log.h"
#include "ui/widgets/scroll.h"
#include "ui/widgets/text.h"

namespace zephyn::kit {
namespace {

constexpr Logger logger{"ui_flet.theme"};
constexpr const char* KEYBOARD_FOCUS = "zephyn_keyboard_focus";

// On Windows each weight's file names a family of its own ("Space Grotesk Medium"), while fontconfig names them all
// "Space Grotesk"; so a font is asked for by the family that its weight's file registered. Written by register_fonts
// alone, before any font is made: the start waits for its thread before the application's font.
std::map<int, QString>& family_by_weight() {
    static std::map<int, QString> families;
    return families;
}

int weight_of_file(const QString& name) {
    static const std::vector<std::pair<const char*, int>> suffixes{{"-SemiBold", type::semi_bold},
                                                                   {"-Light", type::light},
                                                                   {"-Regular", type::regular},
                                                                   {"-Medium", type::medium},
                                                                   {"-Bold", type::bold}};
    for (const auto& [suffix, weight] : suffixes) {
        if (name.contains(QLatin1String(suffix))) return weight;
    }
    return type::regular;
}

QString family_for(int weight) {
    const auto& families = family_by_weight();
    if (families.empty()) return QString::fromLatin1(FONT_FAMILY);
    auto nearest = families.begin();
    for (auto it = families.begin(); it != families.end(); ++it) {
        if (std::abs(it->first - weight) < std::abs(nearest->first - weight)) nearest = it;
    }
    return nearest->second;
}

QPalette dark_palette() {
    QPalette palette;
    const auto set = [&](QPalette::ColorRole role, const QColor& colour) { palette.setColor(role, colour); };
    set(QPalette::Window, colour::background);
    set(QPalette::Base, colour::raised);
    set(QPalette::AlternateBase, colour::row);
    set(QPalette::Button, colour::raised);
    set(QPalette::WindowText, colour::text);
    set(QPalette::Text, colour::text);
    set(QPalette::ButtonText, colour::text);
    set(QPalette::BrightText, colour::text);
    set(QPalette::PlaceholderText, colour::faint);
    set(QPalette::ToolTipBase, colour::surface);
    set(QPalette::ToolTipText, colour::text);
    set(QPalette::Highlight, faded(colour::accent, 0.35));
    set(QPalette::HighlightedText, colour::text);
    set(QPalette::Link, colour::accent);
    set(QPalette::Mid, colour::border);
    set(QPalette::Dark, colour::background);
    set(QPalette::Light, colour::border);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, colour::disabled_text);
    }
    return palette;
}

// Only what Fusion draws and the kit does not: tool tips and the scroll bars of scrolling tabs. Each sheet is set on
// the controls it is for rather than on the whole program, where it would make every control of every screen, the
// Connection tab's among them, match it against its rules each time it is added to a layout.
QString tool_tip_sheet() {
    return QStringLiteral(
               "QToolTip { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 6px 8px; }")
        .arg(colour::text.name(), colour::surface.name(), colour::border.name());
}

// On the scroll area, so that the pages inside it are laid out under the same sheet as they were drawn for.
QString scroll_area_sheet() {
    return QStringLiteral(
               "QScrollArea { background: transparent; border: none; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
               "QScrollBar::handle:vertical:hover { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(colour::border.name(), colour::faint.name());
}

void set_sheet(QWidget& widget, const QString& sheet) {
    // A sheet polishes its control again, which comes back here.
    if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}

// Fusion, with the looks above given to the controls they are for as each is polished.
class Style : public QProxyStyle {
public:
    Style() : QProxyStyle{QStyleFactory::create("Fusion")} {}

    using QProxyStyle::polish;
    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            set_sheet(*area, scroll_area_sheet());
        } else if (widget->inherits("QTipLabel")) {
            set_sheet(*widget, tool_tip_sheet());
        }
    }
};

}  // namespace

void register_fonts(const std::filesystem::path& folder) {
    // Matched by its ending rather than by a name filter, which would load Qt's regular expressions and their
    // compiler for this one test.
    QDirIterator fonts{kit::qt(path_text(folder)), QDir::Files};
    while (fonts.hasNext()) {
        const QString file = fonts.next();
        if (!file.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive)) continue;
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logger.warning("Could not load the font {}", file.toStdString());
            continue;
        }
        if (families.front().startsWith(QLatin1String(FONT_FAMILY)))
            family_by_weight()[weight_of_file(QFileInfo{file}.fileName())] = families.front();
    }
}

QFont font(int pixels, int weight) {
    QFont result{family_for(weight)};
    result.setPixelSize(pixels);
    result.setWeight(static_cast<QFont::Weight>(weight));
    result.setStyleStrategy(QFont::PreferAntialias);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

void draw_focus_ring(QPainter& painter, const QRectF& rect, double radius) {
    // An accent ring with a band of the page's colour inside it, so that it reads on the accent as on the page.
    const double width = metric::focus_ring;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen{colour::background, width});
    const QRectF inner = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(inner, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2));
    painter.setPen(QPen{colour::accent, width});
    const QRectF outer = rect.adjusted(-width / 2, -width / 2, width / 2, width / 2);
    painter.drawRoundedRect(outer, radius + width / 2, radius + width / 2);
    painter.restore();
}

void note_focus_reason(QWidget& widget, Qt::FocusReason reason) {
    // Coming back to the window keeps what the focus was; a window's first focus and a click show no ring.
    if (reason == Qt::ActiveWindowFocusReason) return;
    const bool keyboard =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    widget.setProperty(KEYBOARD_FOCUS, keyboard);
}

bool shows_focus_ring(const QWidget& widget) {
    return widget.hasFocus() && widget.property(KEYBOARD_FOCUS).toBool();
}

void apply_style(QApplication& application) {
    application.setStyle(new Style);
    application.setPalette(dark_palette());
    follow_keyboard_focus();
}

void apply_font(QApplication& application) {
    application.setFont(font(type::input));
}

void apply_theme(QApplication& application, const std::filesystem::path& assets_dir) {
    apply_style(application);
    register_fonts(assets_dir / "fonts");
    apply_font(application);
}

void make_pressable(QWidget& widget, const QString& accessible_name) {
    widget.setFocusPolicy(Qt::StrongFocus);
    widget.setAttribute(Qt::WA_Hover);
    widget.setCursor(Qt::PointingHandCursor);
    widget.setAccessibleName(accessible_name);
}

}  // namespace zephyn::kit
