// A small native window of its own, with a canvas of arcs, texts and rectangles and timers on its own event loop, for
// a window that must show while the rest of the program is still starting. Everything of one window system, and of
// the windows it makes, is called on the one thread that opened it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zephyn::platform {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    /// From 0xRRGGBB.
    static constexpr Colour rgb(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value)};
    }
};

struct Point {
    double x = 0;
    double y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

/// From (left, top) to (right, bottom), y downwards.
struct Box {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct Font {
    std::string family;
    int points = 0;
    bool bold = false;
};

/// Which point of a text lies on its position: the middle of its left edge (west), of its right edge (east), or its
/// centre.
enum class Anchor { centre, east, west };

using ItemId = int;

/// An undecorated top-level window that a canvas of the window's size fills. Items are drawn in the order in which
/// they were added. The window shows when its loop runs. Failures throw; a destroyed window ignores every call.
class CanvasWindow {
public:
    virtual ~CanvasWindow() = default;

    /// Whether the window now stays above every window that is not top-most.
    virtual bool make_topmost() = 0;
    virtual void place(int x, int y, Size size) = 0;

    /// The open curve (no radii, no chord) of the circle or ellipse inscribed in `box`, from `start_degrees` through
    /// `extent_degrees`. Angles count counter-clockwise on the screen, 0 at 3 o'clock.
    virtual ItemId add_arc(Box box, double start_degrees, double extent_degrees, Colour colour, int width) = 0;
    virtual ItemId add_text(Point at, Anchor anchor, const std::string& text, const Font& font, Colour colour) = 0;
    /// Filled, without outline.
    virtual ItemId add_rectangle(Box box, Colour colour) = 0;
    /// Gives an arc or a rectangle a new box.
    virtual void move(ItemId item, Box box) = 0;

    /// Runs `action` on the window's loop `ms` milliseconds from now. What escapes it destroys the window and leaves
    /// `run` by the caller of `run`.
    virtual void after(int ms, std::function<void()> action) = 0;
    /// Shows the window and runs its loop until the window is destroyed.
    virtual void run() = 0;
    virtual void destroy() = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    /// Makes the font file usable by this process alone, until it ends.
    virtual void add_private_font(const std::filesystem::path& file) = 0;
    /// Of the primary display, in device pixels; nothing when it cannot be read.
    virtual std::optional<Size> screen_size() = 0;
    virtual std::unique_ptr<CanvasWindow> create_window(Colour background) = 0;
};

/// The system's own, or null where it has none: there is none on Linux.
std::unique_ptr<WindowSystem> open_window_system();

}  // namespace zephyn::platform
