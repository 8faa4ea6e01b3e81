// The Settings view of a signed-in user's window, with the split list's dialogs answered from queues instead of
// the system's dialogs, and ways to wait for its workers and to find its controls.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollArea>
#include <QTest>
#include <deque>

#include "i18n/i18n.h"
#include "tests/ui/window_world.h"
#include "ui/tabs/settings_view.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text.h"
#include "ui/widgets/toggle.h"

namespace zephyn {

inline const fs::path SETTINGS_EXE = to_path("C:/Program Files/Zephyn/Zephyn.exe");

struct SettingsWorld : WindowWorld {
    /// Each dialog takes the next answer; an empty one is a cancel.
    std::deque<QString> folder_answers;
    std::deque<QString> program_answers;
    int dialogs = 0;

    SettingsView view{services,
                      SplitPickers{.folder = [this](QWidget*, const QString&) { return answer(folder_answers); },
                                   .program = [this](QWidget*, const QString&) { return answer(program_answers); }},
                      SETTINGS_EXE};
    QScrollArea* scroll = nullptr;

    QString answer(std::deque<QString>& answers) {
        ++dialogs;
        if (answers.empty()) return {};
        QString next = answers.front();
        answers.pop_front();
        return next;
    }

    /// Shows `tab` in the window the way the shell does, in a page that scrolls.
    QWidget* show(QWidget* tab) {
        delete scroll;
        scroll = new QScrollArea{&window};
        scroll->setWidgetResizable(true);
        scroll->setGeometry(0, 0, window.width(), window.height());
        scroll->setWidget(tab);
        scroll->show();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return tab;
    }
    QWidget* show_settings() { return show(view.build_settings_tab(nullptr, nullptr)); }

    /// Lets the workers run on simulated time and the UI thread take their results, until `done` holds.
    bool settle(const std::function<bool()>& done, Duration limit = 2min) {
        return clock.run_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            limit);
    }

    template <typename Widget = QAbstractButton>
    Widget* named(const QString& accessible_name) const {
        for (Widget* widget : window.findChildren<Widget*>()) {
            if (widget->accessibleName() == accessible_name && widget->isVisible()) return widget;
        }
        ADD_FAILURE() << "no control named " << accessible_name.toStdString();
        return nullptr;
    }
    /// The control named by the translation of `key`.
    template <typename Widget = QAbstractButton>
    Widget* keyed(std::string_view key) const {
        return named<Widget>(kit::tr_text(key));
    }

    /// The texts of the labels that show, in order.
    QStringList texts() const {
        QStringList result;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible()) result << label->text();
        }
        return result;
    }

    // The split section.
    SplitSection* section() const { return window.findChild<SplitSection*>(); }
    QList<QWidget*> rows() const { return section()->rows(); }
    std::vector<SplitAppEntry> in_file() const { return SplitAppStore::load(split_apps.file()); }
    /// Clicks an add button, which opens its dialog once the click has returned.
    void add(std::string_view button, std::deque<QString>& answers, const QString& answer) {
        answers.push_back(answer);
        const int before = dialogs;
        QTest::mouseClick(keyed(button), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs > before; }));
        QCoreApplication::processEvents();
    }
    void click_box(int row) { QTest::mouseClick(rows().at(row)->findChild<kit::CheckBox*>(), Qt::LeftButton); }
    void click_remove(int row) {
        QTest::mouseClick(rows().at(row)->findChild<kit::IconButton*>(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    Json stored(std::string_view key) const {
        const Json all = Preferences::load(prefs.file());
        return all.contains(key) ? all.at(std::string{key}) : Json{};
    }
};

}  // namespace zephyn
