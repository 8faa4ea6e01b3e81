// The one dark theme: the table of colours, the fonts and the Fusion style that every screen is drawn with.
// UI thread only.
#pragma once

#include <QColor>
#include <filesystem>

class QApplication;

namespace zephyn::kit {

/// Every colour of the program. A screen names its colours from here and nowhere else.
namespace colour {
inline const QColor background{0x0A, 0x0E, 0x27};
inline const QColor surface{0x0F, 0x15, 0x30};
inline const QColor track{0x1B, 0x21, 0x40};
inline const QColor accent{0x22, 0xD3, 0xEE};
inline const QColor violet{0x8B, 0x5C, 0xF6};
inline const QColor text{0xF5, 0xF5, 0xFA};
inline const QColor soft_text{0xC8, 0xCC, 0xE5};
inline const QColor muted{0x9C, 0xA3, 0xC4};
inline const QColor grey_500{0x9E, 0x9E, 0x9E};
inline const QColor grey_700{0x61, 0x61, 0x61};
inline const QColor blue_700{0x19, 0x76, 0xD2};
inline const QColor green_400{0x66, 0xBB, 0x6A};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor red{0xF4, 0x43, 0x36};
}  // namespace colour

/// The family that the fonts in assets/fonts register.
inline constexpr const char* FONT_FAMILY = "Space Grotesk";

/// Registers the fonts of `assets_dir`, then sets the style, palette and font of the whole application. A font that
/// is missing leaves the system's in its place.
void apply_theme(QApplication& application, const std::filesystem::path& assets_dir);

}  // namespace zephyn::kit
