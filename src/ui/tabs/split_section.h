// The Settings tab's split-tunnel section: two buttons that add a folder or one program through the system's
// dialogs, a help icon, and a scrolling box with one row per entry of the split list, each with a check box that
// enables the entry and a button that removes it. Every change is saved at once and used from the next connect on.
// Built anew with its tab. UI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "config/split_apps.h"
#include "ui/shell/notices.h"

class QVBoxLayout;

namespace zephyn {

/// How the section asks the user for a path: the chosen folder or program, empty when the dialog was cancelled.
struct SplitPickers {
    using Pick = std::function<QString(QWidget* parent, const QString& title)>;
    Pick folder;
    Pick program;

    /// The system's own folder and file dialogs; the program dialog offers ".exe" files only.
    static SplitPickers system();
};

class SplitSection : public QWidget {
    Q_OBJECT
public:
    SplitSection(SplitAppStore& store, Notices& notices, SplitPickers pickers, QWidget* parent = nullptr);

    /// The rows anew from the list, or the empty state.
    void refresh();

    // The handlers of the controls. A position outside the list does nothing.
    void toggle(std::size_t index, bool enabled);
    void remove(std::size_t index);
    /// Opens a dialog once control is back in the event loop, so the click that asked for it returns first.
    void pick_folder();
    void pick_program();

    /// The rows shown, one per entry in list order; none in the empty state.
    QList<QWidget*> rows() const;

private:
    enum class Kind { folder, program };
    void _pick(Kind kind);
    void _add(Kind kind, const QString& chosen);
    /// Saves the list; a failure is logged and shown, and the change stays for the next connect.
    bool _save();
    QWidget* _row(std::size_t index, const SplitAppEntry& entry);
    QWidget* _empty_state();

    SplitAppStore& _store;
    Notices& _notices;
    SplitPickers _pickers;
    QWidget* _list = nullptr;
    QVBoxLayout* _list_layout = nullptr;
    bool _picking = false;
};

}  // namespace zephyn
