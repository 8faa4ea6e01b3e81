// Country flags as images: flag emoji do not render on every system, so every flag is drawn from the PNG that the
// build makes. UI thread only.
#pragma once

#include <QPixmap>
#include <filesystem>

namespace zephyn::kit {

/// The flag of the ISO 3166-1 alpha-2 `code` (either case) from `assets_dir`/flags; a plain neutral flag when the
/// code has none.
QPixmap flag_image(const std::filesystem::path& assets_dir, const QString& code);

/// The square flag of `code` from `assets_dir`/flags/round, large enough to be shown cut round in the connect button
/// at 200 %; the one of flag_image when the code has no square one.
QPixmap round_flag_image(const std::filesystem::path& assets_dir, const QString& code);

}  // namespace zephyn::kit
