// The Settings, Add-ons and About tabs: the split-application section, start with Windows and auto-connect, the
// language, the account and logout, the add-on offers and the product's links. Lives as long as the main window;
// the tabs are built anew at every build of the window. UI thread, except where said.
#pragma once

#include <filesystem>

#include "ui/shell/window_services.h"
#include "ui/tabs/split_section.h"
#include "ui/tabs/startup_switches.h"

class QWidget;

namespace zephyn {

// Where the members are: the construction and the Settings tab in settings_view.cpp, the Add-ons tab in
// settings_view_addons.cpp, the About tab in settings_view_about.cpp.
class SettingsView {
public:
    /// The system's dialogs pick the split list's paths, and start with Windows starts this program.
    explicit SettingsView(WindowServices& services);
    SettingsView(WindowServices& services, SplitPickers pickers, std::filesystem::path executable);
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    /// The Settings tab, holding the two cards that the plan's view builds: the account card, and the quota card
    /// below it. Either may be null.
    QWidget* build_settings_tab(QWidget* quota_card, QWidget* account_card);
    QWidget* build_addons_tab();
    QWidget* build_about_tab();

    /// Any thread but the UI thread: makes start with Windows match the preference; logs its failures.
    void reconcile_autostart();

    /// The start-with-Windows switch waits for its commands.
    bool autostart_busy() const { return _switches.autostart_busy(); }

private:
    QWidget* _language_picker();
    QWidget* _logout_button();

    WindowServices& _services;
    SplitPickers _pickers;
    StartupSwitches _switches;
};

}  // namespace zephyn
