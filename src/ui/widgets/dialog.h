// The modal dialog, drawn inside its window over the dimmed content: a title row with an icon, the content, and
// the actions at the end of the last row. As in Windows' dialogs, it opens with the focus on its default action
// (on its first field when it asks for text), Enter presses the default and Esc the cancel action. A click outside
// does not close it, nor does Esc in a dialog that has no cancel action unless it allows it; Tab keeps to the
// dialog while it is open. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/widgets/icon.h"
#include "ui/widgets/theme.h"

class QHBoxLayout;
class QVBoxLayout;

namespace zephyn::kit {

class Dialog : public QWidget {
    Q_OBJECT
public:
    struct Title {
        QString text;
        char16_t glyph = 0;
        QColor glyph_colour = colour::accent;
    };

    /// A dialog for `window` (the top-level widget it covers). It shows once `open` is called.
    Dialog(QWidget& window, Title title, QWidget* content = nullptr);

    /// What an action is to the keyboard: Enter presses the default one, Esc the cancel one.
    enum class Role { plain, default_choice, cancel };

    /// Actions are added left to right and sit at the end of the row.
    void add_action(QAbstractButton* action, Role role = Role::plain);
    QAbstractButton* default_action() const { return _default; }
    QAbstractButton* cancel_action() const { return _cancel; }
    void set_content(QWidget* content);
    void set_closes_on_escape(bool closes) { _closes_on_escape = closes; }
    void set_panel_width(int width);
    void set_fill(const QColor& fill);
    void set_radius(int radius);
    QWidget* panel() const { return _panel; }

    /// Shows the dialog and moves the focus into it.
    void open();
    /// Hides the dialog, gives the focus back to where it was, and deletes the dialog later.
    void close_dialog();

    /// The most recently opened dialog of `window` that is still open, or null.
    static Dialog* top(QWidget& window);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QList<QWidget*> _focus_chain() const;

    QWidget* _window;
    QWidget* _panel;
    QVBoxLayout* _body;
    QHBoxLayout* _actions;
    QWidget* _content = nullptr;
    QPointer<QAbstractButton> _default;
    QPointer<QAbstractButton> _cancel;
    QPointer<QWidget> _focus_before;
    QColor _fill = colour::surface;
    int _radius = metric::radius_dialog;
    bool _closes_on_escape = false;
    bool _open = false;
    bool _focus_before_ringed = false;
};

/// Closes the top dialog of `window`; does nothing when none is open.
void close_top_dialog(QWidget& window);

}  // namespace zephyn::kit
