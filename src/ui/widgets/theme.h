// The one dark theme: the table of colours, the sizes and the fonts that every screen and control is drawn with, and
// the Fusion style with a dark palette for what the kit does not paint itself. UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <filesystem>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace zephyn::kit {

/// Every colour of the program. A screen names its colours from here and nowhere else.
namespace colour {
inline const QColor background{0x0A, 0x0E, 0x27};  // the page
inline const QColor surface{0x0F, 0x15, 0x30};     // dialogs
inline const QColor raised{0x14, 0x14, 0x2B};      // cards, chips, list boxes
inline const QColor row{0x1A, 0x1F, 0x3A};         // rows inside a raised surface
inline const QColor track{0x1F, 0x28, 0x45};       // empty part of a bar, switch off
inline const QColor border{0x2A, 0x2F, 0x4F};      // borders and dividers, 1 wide
inline const QColor accent{0x22, 0xD3, 0xEE};
inline const QColor on_accent{0x0A, 0x0E, 0x27};  // text and icons on the accent
inline const QColor violet{0x8B, 0x5C, 0xF6};
inline const QColor text{0xF5, 0xF5, 0xFA};
inline const QColor row_text{0xE5, 0xE7, 0xF0};
inline const QColor soft_text{0xC8, 0xCC, 0xE5};
inline const QColor muted{0x9C, 0xA3, 0xC4};
inline const QColor faint{0x5A, 0x61, 0x84};
inline const QColor success{0x22, 0xC5, 0x5E};
inline const QColor warning{0xF5, 0x9E, 0x0B};
inline const QColor amber{0xFB, 0x92, 0x3C};
inline const QColor danger{0xE2, 0x4B, 0x4A};
inline const QColor load_high{0xEF, 0x44, 0x44};
inline const QColor grey_500{0x9E, 0x9E, 0x9E};
inline const QColor grey_600{0x75, 0x75, 0x75};
inline const QColor grey_700{0x61, 0x61, 0x61};
inline const QColor blue_700{0x19, 0x76, 0xD2};
inline const QColor green_400{0x66, 0xBB, 0x6A};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor scrim{0x03, 0x05, 0x12, 0xB4};  // over the window behind a dialog
inline const QColor hover{0xFF, 0xFF, 0xFF, 0x12};  // a light wash over a control under the pointer
inline const QColor pressed{0xFF, 0xFF, 0xFF, 0x22};
inline const QColor disabled_fill{0x24, 0x29, 0x47};
inline const QColor disabled_text{0x5A, 0x61, 0x84};
}  // namespace colour

/// Sizes in logical pixels.
namespace metric {
inline constexpr int login_width = 450;
inline constexpr int login_height = 640;
inline constexpr int main_width = 960;
inline constexpr int main_height = 920;
inline constexpr int field_height = 52;
inline constexpr int button_height = 44;
inline constexpr int button_padding = 22;
inline constexpr int radius_field = 8;
inline constexpr int radius_card = 12;
inline constexpr int radius_dialog = 16;
inline constexpr int radius_chip = 14;
inline constexpr int radius_bar = 3;
inline constexpr int card_padding = 16;
inline constexpr int focus_ring = 2;
inline constexpr int tab_bar_height = 48;
inline constexpr int snack_duration_ms = 4000;
inline constexpr int dialog_min_width = 360;
}  // namespace metric

/// Font sizes in pixels and weights.
namespace type {
inline constexpr int caption = 10;
inline constexpr int small = 11;
inline constexpr int body_small = 12;
inline constexpr int body = 13;
inline constexpr int input = 14;
inline constexpr int title = 16;
inline constexpr int headline = 20;
inline constexpr int light = 300;
inline constexpr int regular = 400;
inline constexpr int medium = 500;
inline constexpr int semi_bold = 600;
inline constexpr int bold = 700;
}  // namespace type

/// The family that the fonts in assets/fonts register.
inline constexpr const char* FONT_FAMILY = "Space Grotesk";
/// The family of the icon font, the Material icons under a name of the program's own, so that no system copy of them
/// stands in.
inline constexpr const char* ICON_FAMILY = "Zephyn Icons";

/// The program's font at `pixels` in `weight` (100 to 900, as in CSS).
QFont font(int pixels, int weight = type::regular);

/// A colour with its alpha scaled by `opacity` (0 to 1).
inline QColor faded(const QColor& colour, double opacity) {
    QColor result = colour;
    result.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return result;
}

/// Draws the keyboard focus ring on the edge of `rect`, whose corners have `radius`: 2 px outside it and 2 px inside.
void draw_focus_ring(QPainter& painter, const QRectF& rect, double radius);

/// Controls call this from focusInEvent, so that the ring shows for focus by keyboard and not for a click.
void note_focus_reason(QWidget& widget, Qt::FocusReason reason);

/// What every control that can be clicked shares: the keyboard focus, hover, a pointing cursor and its name for
/// assistive tools.
void make_pressable(QWidget& widget, const QString& accessible_name);

/// Whether `widget` has the focus by keyboard rather than by a click, the case in which its ring is drawn.
bool shows_focus_ring(const QWidget& widget);

/// The program's part of a theme, in the order that the start takes them: the style and palette of the whole
/// application; the fonts of `folder` registered with Qt's font database, which takes them from any thread, so that
/// the start reads them on a thread while it makes the window; and, once they are, the application's font.
void apply_style(QApplication& application);
void register_fonts(const std::filesystem::path& folder);
void apply_font(QApplication& application);

/// All three at once, on the UI thread. A font that is missing leaves the system's in its place.
void apply_theme(QApplication& application, const std::filesystem::path& assets_dir);

}  // namespace zephyn::kit
