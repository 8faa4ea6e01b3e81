// The program's icon in the notification area: a tooltip, a two-item menu (open the window, quit), a badge while
// connected and a balloon. There is one per process, and it outlives every main window: a logout leaves it alone,
// and the next window takes over its two commands, which are signals. UI thread only; workers post what they want
// shown.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <filesystem>
#include <memory>

class QAction;
class QMenu;

namespace zephyn {

/// The box of the connected badge in an image `width` x `height`: a circle in the bottom-right corner whose radius
/// and margin follow from the width alone, so that it keeps its proportion in every size of the icon.
struct BadgeBox {
    int left;
    int top;
    int right;
    int bottom;

    friend bool operator==(const BadgeBox&, const BadgeBox&) = default;
};
BadgeBox badge_box(int width, int height);

/// The width in device pixels of the one picture that the tray shows: the system's small icon, or where the system
/// leaves that to the tray host, the size at which Qt embeds its icon there.
int tray_picture_size();

/// The picture of an icon file that is shown at `size` pixels: the one of that width, else the smallest at least
/// twice as wide, which scales down sharply, else the largest. Only that one is decoded. Throws std::runtime_error when
/// the file holds no picture that can be read.
QImage read_icon_picture(const std::filesystem::path& path, int size);

/// A copy of `base` with the badge in `colour` over a one-pixel ring of translucent white. The colours are written
/// into the pixels, not blended with them, so the badge reads the same on any icon.
QImage make_badged(const QImage& base, const QColor& colour);

class TrayIcon : public QObject {
    Q_OBJECT
public:
    /// The accent, which marks an active connection.
    static constexpr QRgb BADGE_COLOUR = qRgba(34, 211, 238, 255);
    static constexpr QRgb HALO_COLOUR = qRgba(255, 255, 255, 230);

    /// Reads nothing yet. Throws std::logic_error when the process has one already.
    explicit TrayIcon(std::filesystem::path icon_path, QString tooltip = QStringLiteral("Zephyn VPN"),
                      QObject* parent = nullptr);
    ~TrayIcon() override;

    /// The process's icon: the one that exists, or a new one that lives as long as the application.
    static TrayIcon& process_icon(const std::filesystem::path& icon_path);
    /// The one that exists, or null.
    static TrayIcon* instance();

    /// Loads the picture of the size the tray shows, builds the menu in the active language and shows the icon; nothing
    /// when already running. An image that cannot be read is logged, and a later start tries again.
    void start();
    /// Removes the icon; also from inside its own quit command.
    void stop();
    bool running() const { return _icon != nullptr; }

    /// Shows the badged or the plain image. Before start, and for an unchanged state, nothing happens.
    void set_state(bool connected);
    /// Before start the text is dropped: the icon starts with the constructor's.
    void update_tooltip(const QString& tooltip);
    /// Whether the system took the balloon; false when nothing runs or there is no tray to show it.
    bool show_balloon(const QString& title, const QString& message);
    /// Puts the menu into the active language.
    void retranslate();

    /// Whether a window that is closed may hide here instead of quitting: the icon is shown in a tray, and the user
    /// session is not ending, which a hidden window would hold up.
    bool can_hold_window() const;
    /// The session manager asked the program to save its data: the user is logging off.
    void note_session_ending();

    // What is shown, for the tests.
    QMenu* menu() const { return _menu.get(); }
    QAction* open_action() const { return _open; }
    QAction* quit_action() const { return _quit; }
    bool shows_badge() const { return _shows_badge; }
    QSize image_size() const { return _image_size; }
    QIcon shown_icon() const;
    QString tooltip() const;

Q_SIGNALS:
    /// The open item, or a click on the icon.
    void open_requested();
    void quit_requested();

private:
    void _handle_restore();
    void _handle_quit();

    const std::filesystem::path _icon_path;
    const QString _tooltip;
    std::unique_ptr<QMenu> _menu;
    QAction* _open = nullptr;
    QAction* _quit = nullptr;
    QPointer<QSystemTrayIcon> _icon;
    // Made once and shown again at each change: the system's tray asks an icon for a copy in its own size, which
    // Qt keeps in its pixmap cache under the icon's source, so an icon made anew at each change would add a copy.
    QIcon _idle;
    QIcon _connected;
    QSize _image_size;
    bool _state_connected = false;
    bool _shows_badge = false;
    bool _session_ending = false;
};

}  // namespace zephyn
