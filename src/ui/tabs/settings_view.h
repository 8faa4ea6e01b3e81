// The Settings, Add-ons and About tabs: the split-application section, start with Windows and auto-connect, the
// language, the account and logout, the add-on offers and the product's links. Lives as long as the main window;
// the tabs are built anew at every build of the window. UI thread, except where said.
#pragma once

#include "ui/shell/window_services.h"

class QWidget;

namespace zephyn {

class SettingsView {
public:
    explicit SettingsView(WindowServices& services);
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    /// The Settings tab, holding the two cards that the plan's view builds.
    QWidget* build_settings_tab(QWidget* quota_card, QWidget* account_card);
    QWidget* build_addons_tab();
    QWidget* build_about_tab();

    /// Any thread but the UI thread: brings start with Windows into line with the preference; logs its failures.
    void reconcile_autostart();

private:
    WindowServices& _services;
};

}  // namespace zephyn
