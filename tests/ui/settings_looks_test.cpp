#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>

#include <gmock/gmock.h>

#include "support/scope_guard.h"
#include "tests/ui/settings_world.h"
#include "ui/tabs/subscription_view.h"
#include "ui/widgets/theme.h"

namespace zephyn {
namespace {

/// Every text of `page` that shows less than all of itself, unless it was made to be cut with an ellipsis.
QStringList clipped(const QWidget& page) {
    QStringList found;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&page) || label->text().isEmpty()) continue;
        const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                           : label->width() < label->minimumSizeHint().width();
        if (cut) found << label->text().left(40);
    }
    for (const kit::Button* button : page.findChildren<kit::Button*>()) {
        const int needed = QFontMetrics{button->font()}.horizontalAdvance(button->text()) + 2 * 12;
        if (button->isVisibleTo(&page) && button->width() < needed) found << button->text();
    }
    return found;
}

// With ZEPHYN_SHOTS naming a folder, each page is also written there as a PNG, to look at.
TEST(SettingsLooks, EveryTabShowsAllItsTextsInEachLanguage) {
    const ScopeGuard english{[] { set_language("en"); }};
    const QString shots = QProcessEnvironment::systemEnvironment().value("ZEPHYN_SHOTS");
    SettingsWorld w;
    SubscriptionView plan{w.services};
    kit::apply_theme(*qApp, w.services.assets_dir);
    const auto look = [&](QWidget* tab, std::string_view language, const char* name) {
        w.show(tab);
        QTest::qWait(10);
        EXPECT_EQ(clipped(*tab).join(" | ").toStdString(), "") << language << " " << name;
        if (!shots.isEmpty()) {
            QDir{}.mkpath(shots);
            tab->grab().save(QStringLiteral("%1/%2-%3.png").arg(shots, QString::fromUtf8(language.data(), 2), name));
        }
    };
    look(w.view.build_settings_tab(nullptr, nullptr), "en", "settings-empty");

    for (int i = 0; i < 14; ++i) {
        w.split_apps.add({.kind = i % 3 == 0 ? "folder" : "exe",
                          .path = "C:\\Program Files (x86)\\A Very Long Publisher Name Incorporated\\Game Launcher "
                                  "Edition With An Even Longer Folder Name That Goes On " +
                                  std::to_string(i) + (i % 3 == 0 ? "" : "\\LauncherWithALongName.exe"),
                          .enabled = i % 4 != 1});
    }
    for (const std::string_view language : AVAILABLE_LANGUAGES) {
        set_language(language);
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
    w.settle([&] { return !w.view.autostart_busy() && running_threads() == 0; });
}

}  // namespace
}  // namespace zephyn
