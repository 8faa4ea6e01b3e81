// A desktop of the test's own for the built executable: an X server with no window manager, the session's message
// bus, an optional tray host, and the user's hands (keys, clicks, and the close button that a window manager would
// have). Linux only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace zephyn {

/// Why a desktop cannot be made here, or nothing when it can.
std::optional<std::string> desktop_missing();

class VirtualDesktop {
public:
    /// Starts a server on a free display and a session bus, and points the children started from now on at both.
    /// Throws when it cannot.
    VirtualDesktop();
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    /// A tray host in the top right corner, until the desktop ends. Throws when it cannot start.
    void start_tray_host();

private:
    std::shared_ptr<ChildProcess> _server;
    std::shared_ptr<ChildProcess> _bus;
    std::shared_ptr<ChildProcess> _tray_host;
};

/// xdotool with these arguments.
ProcessResult xdotool(const std::vector<std::string>& arguments);
/// The shown top-level window of this title, if there is one.
std::optional<std::string> visible_window(const std::string& title);

/// Where a window is on the X server, which may lag behind what the program has asked of it.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowGeometry&) const = default;
};
std::optional<WindowGeometry> window_geometry(const std::string& id);
/// Asks the window to close, as a window manager's close button does.
bool close_window(const std::string& id);
/// Where the icon of the program whose windows bear `title` sits in the tray host, once it is there (up to 30 s).
std::optional<std::pair<int, int>> tray_icon(const std::string& title);
/// Opens the icon's menu and picks the item that `key` moves to from none ("Down": the first, "Up": the last).
bool tray_menu(std::pair<int, int> icon, const std::string& key);
/// A left click at a point of the window's own coordinates.
bool click(const std::string& window, int x, int y);

/// Where the main window's controls are, in its own coordinates: it has one fixed size.
namespace spots {
inline constexpr int PICKER_X = 684, PICKER_Y = 189;
inline constexpr int BUTTON_X = 480, BUTTON_Y = 358;
inline constexpr int SPLIT_X = 184, FULL_X = 278, MODE_Y = 369;
}  // namespace spots

/// Opens the main window's country list and picks the entry `steps` below the first.
bool pick_country(const std::string& window, int steps);

/// Types the e-mail, Tab, the password and Enter into the focused window `id`.
bool type_sign_in(const std::string& id, const std::string& email, const std::string& password);

}  // namespace zephyn
