// The Settings tab's two switches that decide how the program starts: start with Windows, backed by the at-logon
// task and made to match the user's wish each time the window is shown, and auto-connect, a plain
// preference that the next start reads. The switch for start with Windows runs the Task Scheduler's commands on a
// worker, one run at a time with the reconciliation, so the window never waits for them. Lives as long as the main
// window; the controls are made anew with their tab. UI thread, except where said.
#pragma once

#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/desktop/autostart.h"
#include "support/sync.h"
#include "ui/shell/window_services.h"

namespace zephyn {

namespace kit {
class Label;
class Switch;
}  // namespace kit

/// The status line under each switch, in the active language.
std::string autostart_status_text(bool enabled);
std::string autoconnect_status_text(bool enabled);

class StartupSwitches {
public:
    /// `executable` is the program that the at-logon task starts.
    StartupSwitches(WindowServices& services, std::filesystem::path executable);
    StartupSwitches(const StartupSwitches&) = delete;
    StartupSwitches& operator=(const StartupSwitches&) = delete;

    struct Controls {
        kit::Switch* autostart;
        kit::Label* autostart_status;
        kit::Switch* autoconnect;
        kit::Label* autoconnect_status;
    };
    /// The controls, from the stored preferences. Without a stored wish for start with Windows, the switch waits
    /// disabled while a worker asks the system.
    Controls build();

    /// Any thread but the UI thread: seeds a missing wish from the system once, then makes the task follow the
    /// wish. Waits while the switch's commands run. Logs its outcome and its failures.
    void reconcile();

    /// A worker runs for the start-with-Windows switch, which takes no clicks meanwhile.
    bool autostart_busy() const { return _workers > 0; }

private:
    struct Shared {
        Shared(Clock& clock, Autostart given) : turn{clock}, autostart{std::move(given)} {}
        /// Held across each run of commands, so that the switch and the reconciliation never overlap.
        OperationLock turn;
        Autostart autostart;
        /// The user's last choice on the switch, under `turn`. The preference takes it only once the commands are
        /// done, and a reconciliation in between must not undo what they did.
        std::optional<bool> chosen;
    };

    void _on_toggle_autostart(bool enabled);
    void _autostart_toggled(bool enabled, bool worked, bool system_state);
    void _read_system_state();
    void _show_autostart(bool state);
    void _on_toggle_autoconnect(bool enabled);

    WindowServices& _services;
    std::shared_ptr<Shared> _shared;
    int _workers = 0;
    QPointer<kit::Switch> _autostart;
    QPointer<kit::Label> _autostart_status;
    QPointer<kit::Label> _autoconnect_status;
};

}  // namespace zephyn
