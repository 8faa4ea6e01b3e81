// How the window tells the user of new versions: the bar at the top of the Connection tab that a background check
// fills, and the dialog that a connect refused for an outdated version opens. UI thread only.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "core/desktop/version_check.h"
#include "ui/shell/notices.h"
#include "ui/widgets/surface.h"

namespace zephyn {

namespace kit {
class Label;
}  // namespace kit

/// The banner's message for a check's result, in the active language.
std::string update_banner_message(const UpdateInfo& info);
/// What the banner's Update button opens: the check's address when it is a web address, else the site's download
/// page. The program runs elevated, so nothing else may reach the shell.
std::string update_link(const std::string& url);

class UpdateBanner : public kit::Surface {
    Q_OBJECT
public:
    /// Hidden, with an empty message.
    explicit UpdateBanner(QWidget* parent = nullptr);

    /// Fills the message for `info` and shows the bar.
    void show_update(const UpdateInfo& info);
    kit::Label* message() const { return _message; }

Q_SIGNALS:
    /// The Update button.
    void update_requested();

private:
    kit::Label* _message;
};

/// Opens the dialog over `window`: the running version, `min_supported` (a dash when empty), "Later" and a button
/// that opens the site's download page through `open_url`. When it cannot be opened, a snack bar says so instead.
void open_update_required_dialog(QWidget& window, Notices& notices, const std::string& min_supported,
                                 const std::function<void(const std::string& url)>& open_url);

}  // namespace zephyn
