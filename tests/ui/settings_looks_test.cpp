/*
 * Lays out the settings, add-ons and about tabs in each available language and fails for a tab in
 * which cut_texts finds anything. One world serves every look, so the long entries added to the
 * split list after the first look stay for all later ones.
 */
#include <QApplication>

#include <gmock/gmock.h>

#include "support/scope_guard.h"
#include "tests/ui/cut_texts.h"
#include "tests/ui/settings_world.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

TEST(SettingsLooks, EveryTabShowsAllItsTextsInEachLanguage) {
    // The language is global and outlives the test, so the guard puts English back on every way
    // out.
    const ScopeGuard english{[] { set_language("en"); }};
    SettingsWorld w;
    SubscriptionView plan{w.services};
    kit::apply_theme(*qApp, w.services.assets_dir);
    const auto look = [&](QWidget* tab, std::string_view language, const char* name) {
        w.show(tab);
        QTest::qWait(10);
        EXPECT_THAT(cut_texts(*tab), testing::IsEmpty()) << language << " " << name;
    };
    look(w.view.build_settings_tab(nullptr, nullptr), "en", "settings-empty");

    // Indexes 0, 3, 6, 9 and 12 become folders and the other nine programs; 1, 5, 9 and 13 are
    // switched off.
    for (int i = 0; i < 14; ++i) {
        w.split_apps.add({.kind = i % 3 == 0 ? "folder" : "exe",
                          .path = "C:\\Program Files (x86)\\A Very Long Publisher Name Incorporated\\Game Launcher "
                                  "Edition With An Even Longer Folder Name That Goes On " +
                                  std::to_string(i) + (i % 3 == 0 ? "" : "\\LauncherWithALongName.exe"),
                          .enabled = i % 4 != 1});
    }
    for (const std::string_view language : AVAILABLE_LANGUAGES) {
        set_language(language);
        // Builders rather than widgets, so that each tab is created in its turn, after
        // set_language.
        const std::pair<const char*, std::function<QWidget*()>> tabs[] = {
            {"settings", [&] { return w.view.build_settings_tab(plan.build_quota_card(), plan.build_account_card()); }},
            {"addons", [&] { return w.view.build_addons_tab(); }},
            {"about", [&] { return w.view.build_about_tab(); }},
        };
        for (const auto& [name, build] : tabs) {
            QWidget* tab = build();
            // The plan arrives on a worker.
            w.settle([&] { return running_threads() == 0; });
            look(tab, language, name);
        }
    }
    // Lets the workers finish before plan and w are destroyed.
    w.settle([&] { return !w.view.autostart_busy() && running_threads() == 0; });
}

}  // namespace
}  // namespace zephyn
