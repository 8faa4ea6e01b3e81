// Material icons drawn from the icon font: a glyph scales to any size and device pixel ratio without blurring.
// UI thread only.
#pragma once

#include <QIcon>
#include <QWidget>

#include "ui/widgets/theme.h"

namespace zephyn::kit {

/// Code points of the Material icons the program shows.
namespace glyph {
inline constexpr char16_t add = 0xE145;
inline constexpr char16_t arrow_downward = 0xE5DB;
inline constexpr char16_t arrow_upward = 0xE5D8;
inline constexpr char16_t block = 0xE14B;
inline constexpr char16_t check = 0xE5CA;
inline constexpr char16_t check_circle = 0xE86C;
inline constexpr char16_t close = 0xE5CD;
inline constexpr char16_t delete_outline = 0xE92E;
inline constexpr char16_t dot = 0xE061;
inline constexpr char16_t error_outline = 0xE001;
inline constexpr char16_t expand_more = 0xE5CF;
inline constexpr char16_t folder = 0xE2C7;
inline constexpr char16_t help_outline = 0xE8FD;
inline constexpr char16_t info_outline = 0xE88F;
inline constexpr char16_t language = 0xE894;
inline constexpr char16_t lock = 0xE897;
inline constexpr char16_t memory = 0xE322;  // a chip, for a program
inline constexpr char16_t network_ping = 0xEBCA;
inline constexpr char16_t notifications = 0xE7F7;
inline constexpr char16_t open_in_new = 0xE89E;
inline constexpr char16_t person_outline = 0xE7FF;
inline constexpr char16_t power = 0xE8AC;
inline constexpr char16_t public_globe = 0xE80B;
inline constexpr char16_t refresh = 0xE5D5;
inline constexpr char16_t rocket_launch = 0xEB9B;
inline constexpr char16_t schedule = 0xE8B5;
inline constexpr char16_t search = 0xE8B6;
inline constexpr char16_t security = 0xE32A;
inline constexpr char16_t settings = 0xE8B8;
inline constexpr char16_t shield_cross = 0xF012;
inline constexpr char16_t speed = 0xE9E4;
inline constexpr char16_t system_update = 0xE62A;
inline constexpr char16_t upgrade = 0xF0FB;
inline constexpr char16_t verified_user = 0xE8E8;
inline constexpr char16_t visibility = 0xE8F4;
inline constexpr char16_t visibility_off = 0xE8F5;
inline constexpr char16_t vpn_key = 0xE0DA;
inline constexpr char16_t warning = 0xE002;
}  // namespace glyph

/// The glyph as an icon in `colour`, drawn afresh at whatever size and pixel ratio it is asked for; `disabled` is the
/// colour of its disabled mode.
QIcon icon(char16_t code, const QColor& colour, const QColor& disabled = colour::disabled_text);

/// Draws the glyph centred in `rect` with a side of `pixels`.
void paint_glyph(QPainter& painter, const QRectF& rect, char16_t code, int pixels, const QColor& colour);

/// A glyph standing alone in a layout, `pixels` square.
class IconView : public QWidget {
public:
    IconView(char16_t code, int pixels, const QColor& colour, QWidget* parent = nullptr);

    void set_glyph(char16_t code);
    void set_colour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t _code;
    int _pixels;
    QColor _colour;
};

}  // namespace zephyn::kit
